#include "logbook/CsvFile.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quendra::logbook {

namespace {

constexpr char kSeparator = ';';
constexpr char kQuote = '"';
// The converter's mark for a character the code page lacks; Windows writes "?" there.
constexpr char kUnmappable = '\x1A';

bool NeedsQuotes(const QString& value)
{
    for (QChar c : value) {
        if (c == QLatin1Char(kSeparator) || c == QLatin1Char(kQuote) || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

class TCsvReader
{
public:
    explicit TCsvReader(const QString& text) : FText(text) {}

    std::vector<QStringList> ReadAll()
    {
        std::vector<QStringList> records;
        while (FPos < FText.size()) {
            if (AtLineEnd()) {
                SkipLineEnd();
                continue;
            }
            records.push_back(ReadRecord());
        }
        return records;
    }

private:
    bool AtLineEnd() const
    {
        const QChar c = FText.at(FPos);
        return c == QLatin1Char('\n') || (c == QLatin1Char('\r') && FPos + 1 < FText.size() &&
                                          FText.at(FPos + 1) == QLatin1Char('\n'));
    }

    void SkipLineEnd()
    {
        if (FText.at(FPos) == QLatin1Char('\r'))
            ++FPos;
        ++FPos;
        ++FLine;
    }

    QStringList ReadRecord()
    {
        const int startLine = FLine;
        QStringList fields;
        for (;;) {
            fields.append(ReadField(startLine));
            if (FPos >= FText.size())
                break;
            if (AtLineEnd()) {
                SkipLineEnd();
                break;
            }
            ++FPos; // the separator
        }
        return fields;
    }

    QString ReadField(int startLine)
    {
        if (FPos < FText.size() && FText.at(FPos) == QLatin1Char(kQuote))
            return ReadQuoted(startLine);
        const qsizetype begin = FPos;
        while (FPos < FText.size() && FText.at(FPos) != QLatin1Char(kSeparator) && !AtLineEnd())
            ++FPos;
        return FText.mid(begin, FPos - begin);
    }

    QString ReadQuoted(int startLine)
    {
        ++FPos;
        QString value;
        for (;;) {
            if (FPos >= FText.size())
                throw ECsvFormatError("unterminated quoted field", startLine);
            const QChar c = FText.at(FPos++);
            if (c == QLatin1Char('\n'))
                ++FLine;
            if (c != QLatin1Char(kQuote)) {
                value.append(c);
                continue;
            }
            if (FPos < FText.size() && FText.at(FPos) == QLatin1Char(kQuote)) {
                value.append(c);
                ++FPos;
                continue;
            }
            break;
        }
        if (FPos < FText.size() && FText.at(FPos) != QLatin1Char(kSeparator) && !AtLineEnd())
            throw ECsvFormatError("text after a closing quote", startLine);
        return value;
    }

    const QString& FText;
    qsizetype FPos = 0;
    int FLine = 1;
};

} // namespace

QByteArray ToWindows1252(const QString& text)
{
    QStringEncoder encoder("windows-1252", QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (!bytes.contains(kUnmappable))
        return bytes;
    // One byte per code point: walk both to tell a real control character from the mark.
    qsizetype b = 0;
    for (qsizetype i = 0; i < text.size() && b < bytes.size(); ++i, ++b) {
        const bool surrogatePair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (bytes.at(b) == kUnmappable && text.at(i) != QLatin1Char(kUnmappable))
            bytes[b] = '?';
        if (surrogatePair)
            ++i;
    }
    return bytes;
}

QString FromWindows1252(QByteArrayView bytes)
{
    QStringDecoder decoder("windows-1252", QStringConverter::Flag::Stateless);
    return decoder(bytes);
}

std::vector<QStringList> ReadCsv(const QByteArray& bytes)
{
    const QString text = FromWindows1252(bytes);
    return TCsvReader(text).ReadAll();
}

void AppendCsvRecord(QByteArray& out, const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append(QLatin1Char(kSeparator));
        const QString& value = fields.at(i);
        if (!NeedsQuotes(value)) {
            line.append(value);
            continue;
        }
        line.append(QLatin1Char(kQuote));
        for (QChar c : value) {
            if (c == QLatin1Char(kQuote))
                line.append(QLatin1Char(kQuote));
            line.append(c);
        }
        line.append(QLatin1Char(kQuote));
    }
    out.append(ToWindows1252(line));
    out.append("\r\n");
}

} // namespace quendra::logbook

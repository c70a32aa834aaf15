#include "logbook/CsvFile.h"

#include "common/CodePage.h"

namespace quendra::logbook {

namespace {

constexpr char kSeparator = ';';
constexpr char kQuote = '"';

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
        ReadEach([&records](QStringList&& record) { records.push_back(std::move(record)); });
        return records;
    }

    void ReadEach(const std::function<void(QStringList&&)>& take)
    {
        while (FPos < FText.size()) {
            if (AtLineEnd()) {
                SkipLineEnd();
                continue;
            }
            take(ReadRecord());
        }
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

std::vector<QStringList> ReadCsv(const QByteArray& bytes)
{
    const QString text = FromAnsi(bytes);
    return TCsvReader(text).ReadAll();
}

void ReadCsv(const QByteArray& bytes, const std::function<void(QStringList&&)>& take)
{
    const QString text = FromAnsi(bytes);
    TCsvReader(text).ReadEach(take);
}

void AppendCsvRecord(QString& out, const QString* fields, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out.append(QLatin1Char(kSeparator));
        const QString& value = fields[i];
        if (!NeedsQuotes(value)) {
            out.append(value);
            continue;
        }
        out.append(QLatin1Char(kQuote));
        for (QChar c : value) {
            if (c == QLatin1Char(kQuote))
                out.append(QLatin1Char(kQuote));
            out.append(c);
        }
        out.append(QLatin1Char(kQuote));
    }
    out.append(QLatin1StringView("\r\n"));
}

void AppendCsvRecord(QByteArray& out, const QStringList& fields)
{
    QString line;
    AppendCsvRecord(line, fields.constData(), fields.size());
    out.append(ToAnsi(line));
}

} // namespace quendra::logbook

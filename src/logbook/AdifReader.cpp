#include "logbook/AdifReader.h"

#include "logbook/LogText.h"

#include "common/CodePage.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

namespace quendra::logbook {

namespace {

// Progress is reported about this often: often enough for a smooth bar, seldom enough to cost
// nothing beside the parsing.
constexpr qint64 kProgressStep = 256 * 1024;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The position of the first "<EOH>" (any case) at or after from, or -1.
qsizetype FindEoh(const QByteArray& bytes, qsizetype from)
{
    for (qsizetype p = bytes.indexOf('<', from); p >= 0; p = bytes.indexOf('<', p + 1)) {
        if (p + 5 <= bytes.size() && Upper(bytes[p + 1]) == 'E' && Upper(bytes[p + 2]) == 'O' &&
            Upper(bytes[p + 3]) == 'H' && bytes[p + 4] == '>')
            return p;
    }
    return -1;
}

// One QString per field name, shared by every field of that name: a large log names the same
// dozen fields a million times.
class TNames
{
public:
    const QString& Intern(const std::string& upperName)
    {
        auto it = FNames.find(upperName);
        if (it == FNames.end())
            it = FNames.emplace(upperName, QString::fromStdString(upperName)).first;
        return it->second;
    }

private:
    std::unordered_map<std::string, QString> FNames;
};

class TAdiReader
{
public:
    TAdiReader(const QByteArray& bytes, const TAdifProgress& progress)
        : FBytes(bytes), FProgress(progress)
    {
    }

    std::optional<TAdifData> Read()
    {
        qsizetype pos = 0;
        if (FBytes.startsWith("\xEF\xBB\xBF"))
            pos = 3;
        ChooseText(pos);
        // A header is text that does not begin with a tag, up to <EOH>; a file that begins
        // with a tag may still carry header fields before an <EOH>, dropped when it comes.
        if (pos < FBytes.size() && FBytes[pos] != '<') {
            const qsizetype eoh = FindEoh(FBytes, pos);
            if (eoh >= 0)
                pos = eoh + 5;
        }
        TAdifRecord record;
        qint64 nextReport = kProgressStep;
        while (pos < FBytes.size()) {
            if (pos >= nextReport) {
                if (FProgress && !FProgress(pos, FBytes.size()))
                    return std::nullopt;
                nextReport = pos + kProgressStep;
            }
            const qsizetype open = FBytes.indexOf('<', pos);
            if (open < 0)
                break;
            pos = ReadTag(open, record);
        }
        // The last record of a file that ends without its <EOR>.
        if (!record.Fields.empty())
            FData.Records.push_back(std::move(record));
        if (FProgress && !FProgress(FBytes.size(), FBytes.size()))
            return std::nullopt;
        if (FUtf8)
            FData.Text = !FNonAsciiSeen     ? TAdifText::Ascii
                         : FCountCharacters ? TAdifText::Utf8Characters
                                            : TAdifText::Utf8Bytes;
        return std::move(FData);
    }

private:
    void ChooseText(qsizetype from)
    {
        bool ascii = true;
        for (qsizetype i = from; i < FBytes.size(); ++i)
            if (static_cast<unsigned char>(FBytes[i]) >= 0x80) {
                ascii = false;
                break;
            }
        FNonAsciiSeen = !ascii;
        if (ascii || IsValidUtf8(FBytes)) {
            FUtf8 = true;
            return;
        }
        FData.Text = TAdifText::Windows1252;
        FUtf8 = false;
        // One byte is one character: the whole file is decoded once and cut by byte offsets.
        FAnsiText = FromAnsi(FBytes);
        FAnsiWhole = FAnsiText.size() == FBytes.size();
    }

    // Reads the tag that opens at `open` and its value; returns where to go on.
    qsizetype ReadTag(qsizetype open, TAdifRecord& record)
    {
        const qsizetype size = FBytes.size();
        qsizetype p = open + 1;
        const qsizetype nameBegin = p;
        while (p < size && FBytes[p] != ':' && FBytes[p] != '>' && FBytes[p] != '<' &&
               !IsBlank(FBytes[p]) && p - nameBegin < 128)
            ++p;
        if (p >= size || p == nameBegin || (FBytes[p] != ':' && FBytes[p] != '>'))
            return open + 1; // a lone "<" in free text
        FName.clear();
        for (qsizetype i = nameBegin; i < p; ++i)
            FName.push_back(Upper(FBytes[i]));
        if (FBytes[p] == '>') {
            if (FName == "EOR") {
                FFieldsPerRecord = std::max<std::size_t>(FFieldsPerRecord, record.Fields.size());
                if (!record.Fields.empty())
                    FData.Records.push_back(std::move(record));
                record = TAdifRecord();
                record.Fields.reserve(FFieldsPerRecord);
            } else if (FName == "EOH") {
                record = TAdifRecord(); // what came before was the header
            }
            return p + 1;
        }
        // <NAME:LENGTH> or <NAME:LENGTH:TYPE>
        ++p;
        qint64 length = 0;
        const qsizetype digits = p;
        while (p < size && FBytes[p] >= '0' && FBytes[p] <= '9' && p - digits < 9)
            length = length * 10 + (FBytes[p++] - '0');
        if (p == digits)
            return open + 1;
        if (p < size && FBytes[p] == ':') {
            while (p < size && FBytes[p] != '>' && FBytes[p] != '<' && p - digits < 32)
                ++p;
        }
        if (p >= size || FBytes[p] != '>')
            return open + 1;
        const qsizetype begin = p + 1;
        const qsizetype end = ValueEnd(begin, length);
        // A value may hold a tag's text (a comment quoting ADIF); a wrong length shows in that
        // the value then ends in the middle of something, or past the end of the file.
        const bool landsBadly = length > size - begin || !TagOrEndAt(end);
        if (landsBadly && RunsPastATag(begin, end)) {
            Refuse();
            return begin;
        }
        if (end > begin)
            record.Fields.push_back({FNames.Intern(FName), Decode(begin, end)});
        return end;
    }

    void Refuse()
    {
        FData.Broken.push_back({static_cast<int>(FData.Records.size()) + 1,
                                QString::fromStdString(FName)});
    }

    // Whether a tag of the form <NAME:LENGTH...> or <EOR> stands inside [begin, end): the length
    // before it was wrong, since no logger writes a whole tag into a value.
    bool RunsPastATag(qsizetype begin, qsizetype end) const
    {
        for (qsizetype p = FBytes.indexOf('<', begin); p >= 0 && p < end;
             p = FBytes.indexOf('<', p + 1)) {
            qsizetype q = p + 1;
            while (q < FBytes.size() && q - p <= 64 &&
                   (std::isalnum(static_cast<unsigned char>(FBytes[q])) || FBytes[q] == '_'))
                ++q;
            if (q == p + 1 || q >= FBytes.size())
                continue;
            if (FBytes[q] == '>') {
                const QByteArray name = FBytes.mid(p + 1, q - p - 1).toUpper();
                if (name == "EOR" || name == "EOH")
                    return true;
                continue;
            }
            if (FBytes[q] != ':')
                continue;
            const qsizetype digits = ++q;
            while (q < FBytes.size() && FBytes[q] >= '0' && FBytes[q] <= '9')
                ++q;
            if (q > digits && q < FBytes.size() && (FBytes[q] == '>' || FBytes[q] == ':'))
                return true;
        }
        return false;
    }

    bool TagOrEndAt(qsizetype p) const
    {
        while (p < FBytes.size() && IsBlank(FBytes[p]))
            ++p;
        return p >= FBytes.size() || FBytes[p] == '<';
    }

    // Where a value of the given length that starts at begin ends.
    qsizetype ValueEnd(qsizetype begin, qint64 length)
    {
        const qsizetype size = FBytes.size();
        const qsizetype byteEnd = begin + std::min<qint64>(length, size - begin);
        if (!FUtf8)
            return byteEnd;
        qsizetype charEnd = begin;
        bool wide = false;
        for (qint64 n = 0; n < length && charEnd < size; ++n) {
            if (static_cast<unsigned char>(FBytes[charEnd]) >= 0x80)
                wide = true;
            ++charEnd;
            while (charEnd < size && IsUtf8Continuation(FBytes[charEnd]))
                ++charEnd;
        }
        if (!wide || charEnd == byteEnd)
            return byteEnd;
        const bool bytesFit =
            (byteEnd >= size || !IsUtf8Continuation(FBytes[byteEnd])) && TagOrEndAt(byteEnd);
        const bool charsFit = TagOrEndAt(charEnd);
        if (bytesFit != charsFit) {
            if (!FDecided) {
                FCountCharacters = charsFit;
                FDecided = true;
            }
            return charsFit ? charEnd : byteEnd;
        }
        return FCountCharacters ? charEnd : byteEnd;
    }

    QString Decode(qsizetype begin, qsizetype end)
    {
        QString value;
        if (FUtf8)
            value = QString::fromUtf8(FBytes.constData() + begin, end - begin);
        else if (FAnsiWhole)
            value = FAnsiText.mid(begin, end - begin);
        else
            value = FromAnsi(QByteArrayView(FBytes.constData() + begin, end - begin));
        if (NeedsCleaning(value, true)) {
            value = CleanText(value, true);
            ++FData.Cleaned;
        }
        return value;
    }

    const QByteArray& FBytes;
    const TAdifProgress& FProgress;
    TAdifData FData;
    bool FUtf8 = true;
    bool FNonAsciiSeen = false;
    bool FDecided = false;
    bool FCountCharacters = false;
    QString FAnsiText;
    bool FAnsiWhole = false;
    TNames FNames;
    std::string FName;
    std::size_t FFieldsPerRecord = 0;
};

std::optional<TAdifData> ReadAdx(const QByteArray& bytes, const TAdifProgress& progress)
{
    TAdifData data;
    data.Text = TAdifText::Xml;
    QXmlStreamReader xml(bytes);
    const auto upper = [](QStringView s) { return s.toString().toUpper(); };
    TNames names;
    int depth = 0;
    bool inRecords = false;
    qint64 nextReport = kProgressStep;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = upper(xml.name());
            if (name == u"RECORDS") {
                inRecords = true;
            } else if (inRecords && name == u"RECORD") {
                TAdifRecord record;
                while (xml.readNextStartElement()) {
                    QString field = upper(xml.name());
                    const auto attributes = xml.attributes();
                    if (field == u"APP")
                        field = QStringLiteral("APP_%1_%2")
                                    .arg(upper(attributes.value(QStringLiteral("PROGRAMID"))),
                                         upper(attributes.value(QStringLiteral("FIELDNAME"))));
                    else if (field == u"USERDEF")
                        field = upper(attributes.value(QStringLiteral("FIELDNAME")));
                    QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    if (NeedsCleaning(value, true)) {
                        value = CleanText(value, true);
                        ++data.Cleaned;
                    }
                    if (!value.isEmpty())
                        record.Fields.push_back(
                            {names.Intern(field.toStdString()), std::move(value)});
                }
                --depth;
                if (!record.Fields.empty())
                    data.Records.push_back(std::move(record));
                if (xml.characterOffset() >= nextReport) {
                    if (progress && !progress(xml.characterOffset(), bytes.size()))
                        return std::nullopt;
                    nextReport = xml.characterOffset() + kProgressStep;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (upper(xml.name()) == u"RECORDS")
                inRecords = false;
        }
    }
    if (xml.hasError())
        throw EAdifReadError(QStringLiteral("Die ADX-Datei ist in Zeile %1 nicht lesbar: %2")
                                 .arg(xml.lineNumber())
                                 .arg(xml.errorString())
                                 .toStdString());
    if (progress && !progress(bytes.size(), bytes.size()))
        return std::nullopt;
    return data;
}

bool LooksLikeXml(const QByteArray& bytes)
{
    qsizetype p = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (p < bytes.size() && IsBlank(bytes[p]))
        ++p;
    const QByteArray start = bytes.mid(p, 5).toUpper();
    return start.startsWith("<?XML") || start.startsWith("<ADX");
}

} // namespace

bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most of a log is ASCII.
        if (i + 8 <= n) {
            std::uint64_t block;
            std::memcpy(&block, s + i, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

std::optional<TAdifData> ReadAdif(const QByteArray& bytes, const TAdifProgress& progress)
{
    if (LooksLikeXml(bytes))
        return ReadAdx(bytes, progress);
    return TAdiReader(bytes, progress).Read();
}

} // namespace quendra::logbook

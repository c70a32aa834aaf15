#include "logbook/AdifFullExport.h"

#include "logbook/AdifExport.h"
#include "logbook/AdifFields.h"
#include "logbook/LogText.h"
#include "logbook/RegionalDateTime.h"

#include "common/AtomicFile.h"

#include <QFileInfo>
#include <QSet>
#include <QXmlStreamWriter>

namespace quendra::logbook {

namespace {

const char kLineEnd[] = "\r\n";

void AppendField(QByteArray& out, QStringView tag, const QString& value)
{
    if (value.isEmpty())
        return;
    const QByteArray bytes = value.toUtf8();
    out.append('<').append(tag.toLatin1()).append(':').append(QByteArray::number(bytes.size()));
    out.append('>').append(bytes);
}

void AppendField(QByteArray& out, const char* tag, const QString& value)
{
    AppendField(out, QString::fromLatin1(tag), value);
}

bool IsUserField(const QString& name)
{
    return !IsAdifFieldName(name) && !IsApplicationField(name);
}

} // namespace

QStringList UserDefinedFields(const std::vector<TLogRow>& rows)
{
    QStringList names;
    for (const TLogRow& row : rows) {
        const QString& further = FieldOf(row, TLogField::Adif);
        if (further.isEmpty())
            continue;
        for (const TAdifField& field : SplitAdifFields(further))
            if (!field.Value.isEmpty() && IsUserField(field.Name) && !names.contains(field.Name))
                names << field.Name;
    }
    return names;
}

QByteArray AdifFullHeader(const QDateTime& createdUtc, const QStringList& userFields)
{
    QByteArray header("Quendra ADIF 3.1 export\r\n");
    AppendField(header, "ADIF_VER", QStringLiteral("3.1.4"));
    header.append(kLineEnd);
    AppendField(header, "PROGRAMID", QStringLiteral("Quendra"));
    header.append(kLineEnd);
    AppendField(header, "PROGRAMVERSION", QStringLiteral(QUENDRA_VERSION));
    header.append(kLineEnd);
    AppendField(header, "CREATED_TIMESTAMP",
                createdUtc.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss")));
    header.append(kLineEnd);
    for (int i = 0; i < userFields.size(); ++i) {
        const QByteArray name = userFields[i].toLatin1();
        header.append("<USERDEF").append(QByteArray::number(i + 1)).append(':');
        header.append(QByteArray::number(name.size())).append(":S>").append(name);
        header.append(kLineEnd);
    }
    header.append("<EOH>").append(kLineEnd);
    return header;
}

QByteArray AdifFullRecord(const TLogRow& row, const TDateTimeReader& reader)
{
    QByteArray line;
    line.reserve(256);
    for (const TAdifField& field : QsoFields(row, reader)) {
        // ADIF allows the _INTL fields only in its XML form.
        if (!PlainOfIntl(field.Name).isEmpty())
            continue;
        AppendField(line, field.Name, AsciiTransliteration(field.Value, IsMultilineField(field.Name)));
    }
    line.append("<EOR>").append(kLineEnd);
    return line;
}

QByteArray AdifXmlExport(const std::vector<TLogRow>& rows, const QDateTime& createdUtc,
                         const TDateTimeReader& reader)
{
    std::vector<std::vector<TAdifField>> records;
    records.reserve(rows.size());
    QStringList userFields;
    QSet<QString> wideUserFields;
    for (const TLogRow& row : rows) {
        records.push_back(QsoFields(row, reader));
        for (const TAdifField& field : records.back())
            if (IsUserField(field.Name)) {
                if (!userFields.contains(field.Name))
                    userFields << field.Name;
                if (!IsPrintableAscii(field.Value, true))
                    wideUserFields.insert(field.Name);
            }
    }
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ADX"));
    xml.writeStartElement(QStringLiteral("HEADER"));
    xml.writeTextElement(QStringLiteral("ADIF_VER"), QStringLiteral("3.1.4"));
    xml.writeTextElement(QStringLiteral("PROGRAMID"), QStringLiteral("Quendra"));
    xml.writeTextElement(QStringLiteral("PROGRAMVERSION"), QStringLiteral(QUENDRA_VERSION));
    xml.writeTextElement(QStringLiteral("CREATED_TIMESTAMP"),
                         createdUtc.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss")));
    for (int i = 0; i < userFields.size(); ++i) {
        xml.writeStartElement(QStringLiteral("USERDEF"));
        xml.writeAttribute(QStringLiteral("FIELDID"), QString::number(i + 1));
        xml.writeAttribute(QStringLiteral("TYPE"),
                           wideUserFields.contains(userFields[i]) ? QStringLiteral("I")
                                                                  : QStringLiteral("S"));
        xml.writeCharacters(userFields[i]);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("RECORDS"));
    for (const std::vector<TAdifField>& record : records) {
        xml.writeStartElement(QStringLiteral("RECORD"));
        for (const TAdifField& field : record) {
            const bool exact = !IsPrintableAscii(field.Value, true);
            if (IsApplicationField(field.Name)) {
                const qsizetype split = field.Name.indexOf(u'_', 4);
                xml.writeStartElement(QStringLiteral("APP"));
                xml.writeAttribute(QStringLiteral("PROGRAMID"), field.Name.mid(4, split - 4));
                xml.writeAttribute(QStringLiteral("FIELDNAME"), field.Name.mid(split + 1));
                xml.writeAttribute(QStringLiteral("TYPE"),
                                   exact ? QStringLiteral("I") : QStringLiteral("S"));
                xml.writeCharacters(field.Value);
                xml.writeEndElement();
            } else if (IsUserField(field.Name)) {
                xml.writeStartElement(QStringLiteral("USERDEF"));
                xml.writeAttribute(QStringLiteral("FIELDNAME"), field.Name);
                xml.writeCharacters(field.Value);
                xml.writeEndElement();
            } else if (!PlainOfIntl(field.Name).isEmpty()) {
                xml.writeTextElement(field.Name, field.Value);
            } else {
                xml.writeTextElement(field.Name, AsciiTransliteration(
                                                     field.Value, IsMultilineField(field.Name)));
            }
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // A reader turns a raw CR LF into LF; as a reference the CR stays.
    bytes.replace("\r", "&#13;");
    return bytes;
}

void ExportAdifFull(const QString& fileName, const std::vector<TLogRow>& rows,
                    const QDateTime& createdUtc)
{
    const TDateTimeReader reader;
    const bool xml = fileName.endsWith(QStringLiteral(".adx"), Qt::CaseInsensitive);
    QByteArray bytes = xml ? QByteArray() : AdifFullHeader(createdUtc, UserDefinedFields(rows));
    bytes.reserve(bytes.size() + static_cast<qsizetype>(rows.size()) * 200);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        try {
            // The XML form is written below; every row is checked first all the same.
            if (xml)
                QsoFields(rows[i], reader);
            else
                bytes.append(AdifFullRecord(rows[i], reader));
        } catch (const EConvertError& e) {
            throw EAdifRowError(
                QStringLiteral("QSO %1 (%2): %3. Es wurde nichts exportiert.")
                    .arg(i + 1)
                    .arg(FieldOf(rows[i], TLogField::CallSign), QString::fromUtf8(e.what()))
                    .toStdString());
        }
    }
    if (xml)
        bytes = AdifXmlExport(rows, createdUtc, reader);
    try {
        WriteFileAtomically(fileName, bytes);
    } catch (const EAtomicWriteError& e) {
        throw EAdifFileError(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2")
                                 .arg(fileName, e.Reason())
                                 .toStdString());
    }
}

QString WithAdiExtension(const QString& fileName)
{
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName.endsWith(u'.') ? fileName + QStringLiteral("adi")
                                   : fileName + QStringLiteral(".adi");
}

} // namespace quendra::logbook

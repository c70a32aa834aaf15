#include "logbook/AdifFields.h"

#include "logbook/AdifExport.h"
#include "logbook/AdifTerms.h"
#include "logbook/LogText.h"
#include "logbook/RegionalDateTime.h"

#include <QSet>

#include <algorithm>
#include <unordered_map>

namespace quendra::logbook {

namespace {

// The QSO fields of ADIF 3.1 (and the import-only GUEST_OP and VE_PROV).
constexpr const char* kAdifFieldNames[] = {
    "ADDRESS", "ADDRESS_INTL", "AGE", "ALTITUDE", "ANT_AZ", "ANT_EL", "ANT_PATH", "ARRL_SECT",
    "AWARD_GRANTED", "AWARD_SUBMITTED", "A_INDEX", "BAND", "BAND_RX", "CALL", "CHECK", "CLASS",
    "CLUBLOG_QSO_UPLOAD_DATE", "CLUBLOG_QSO_UPLOAD_STATUS", "CNTY", "CNTY_ALT", "COMMENT",
    "COMMENT_INTL", "CONT", "CONTACTED_OP", "CONTEST_ID", "COUNTRY", "COUNTRY_INTL", "CQZ",
    "CREDIT_GRANTED", "CREDIT_SUBMITTED", "DARC_DOK", "DCL_QSLRDATE", "DCL_QSLSDATE",
    "DCL_QSL_RCVD", "DCL_QSL_SENT", "DISTANCE", "DXCC", "EMAIL", "EQSL_QSLRDATE", "EQSL_QSLSDATE",
    "EQSL_QSL_RCVD", "EQSL_QSL_SENT", "EQ_CALL", "FISTS", "FISTS_CC", "FORCE_INIT", "FREQ",
    "FREQ_RX", "GRIDSQUARE", "GRIDSQUARE_EXT", "GUEST_OP", "HAMLOGEU_QSO_UPLOAD_DATE",
    "HAMLOGEU_QSO_UPLOAD_STATUS", "HAMQTH_QSO_UPLOAD_DATE", "HAMQTH_QSO_UPLOAD_STATUS",
    "HRDLOG_QSO_UPLOAD_DATE", "HRDLOG_QSO_UPLOAD_STATUS", "IOTA", "IOTA_ISLAND_ID", "ITUZ",
    "K_INDEX", "LAT", "LON", "LOTW_QSLRDATE", "LOTW_QSLSDATE", "LOTW_QSL_RCVD", "LOTW_QSL_SENT",
    "MAX_BURSTS", "MODE", "MORSE_KEY_INFO", "MORSE_KEY_TYPE", "MS_SHOWER", "MY_ALTITUDE",
    "MY_ANTENNA", "MY_ANTENNA_INTL", "MY_ARRL_SECT", "MY_CITY", "MY_CITY_INTL", "MY_CNTY",
    "MY_CNTY_ALT", "MY_COUNTRY", "MY_COUNTRY_INTL", "MY_CQ_ZONE", "MY_DARC_DOK", "MY_DXCC",
    "MY_FISTS", "MY_GRIDSQUARE", "MY_GRIDSQUARE_EXT", "MY_IOTA", "MY_IOTA_ISLAND_ID",
    "MY_ITU_ZONE", "MY_LAT", "MY_LON", "MY_MORSE_KEY_INFO", "MY_MORSE_KEY_TYPE", "MY_NAME",
    "MY_NAME_INTL", "MY_POSTAL_CODE", "MY_POSTAL_CODE_INTL", "MY_POTA_REF", "MY_RIG",
    "MY_RIG_INTL", "MY_SIG", "MY_SIG_INFO", "MY_SIG_INFO_INTL", "MY_SIG_INTL", "MY_SOTA_REF",
    "MY_STATE", "MY_STREET", "MY_STREET_INTL", "MY_USACA_COUNTIES", "MY_VUCC_GRIDS",
    "MY_WWFF_REF", "NAME", "NAME_INTL", "NOTES", "NOTES_INTL", "NR_BURSTS", "NR_PINGS",
    "OPERATOR", "OWNER_CALLSIGN", "PFX", "POTA_REF", "PRECEDENCE", "PROP_MODE", "PUBLIC_KEY",
    "QRZCOM_QSO_DOWNLOAD_DATE", "QRZCOM_QSO_DOWNLOAD_STATUS", "QRZCOM_QSO_UPLOAD_DATE",
    "QRZCOM_QSO_UPLOAD_STATUS", "QSLMSG", "QSLMSG_INTL", "QSLMSG_RCVD", "QSLRDATE", "QSLSDATE",
    "QSL_RCVD", "QSL_RCVD_VIA", "QSL_SENT", "QSL_SENT_VIA", "QSL_VIA", "QSO_COMPLETE", "QSO_DATE",
    "QSO_DATE_OFF", "QSO_RANDOM", "QTH", "QTH_INTL", "REGION", "RIG", "RIG_INTL", "RST_RCVD",
    "RST_SENT", "RX_PWR", "SAT_MODE", "SAT_NAME", "SFI", "SIG", "SIG_INFO", "SIG_INFO_INTL",
    "SIG_INTL", "SILENT_KEY", "SKCC", "SOTA_REF", "SRX", "SRX_STRING", "STATE",
    "STATION_CALLSIGN", "STX", "STX_STRING", "SUBMODE", "SWL", "TEN_TEN", "TIME_OFF", "TIME_ON",
    "TX_PWR", "UKSMG", "USACA_COUNTIES", "VE_PROV", "VUCC_GRIDS", "WEB", "WWFF_REF",
};

const QSet<QString>& AdifNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name : kAdifFieldNames)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

QString& AdifText(TLogRow& row)
{
    return row[static_cast<int>(TLogField::Adif)];
}

struct TColumnNames
{
    TLogField Field;
    std::initializer_list<const char*> Names;
};

const TColumnNames kColumnNames[] = {
    {TLogField::CallSign, {"CALL"}},
    {TLogField::QSODate, {"QSO_DATE"}},
    {TLogField::TimeOn, {"TIME_ON"}},
    {TLogField::TimeOff, {"TIME_OFF"}},
    {TLogField::Band, {"BAND"}},
    {TLogField::Freq, {"FREQ"}},
    {TLogField::Mode, {"MODE", "SUBMODE"}},
    {TLogField::RSTSent, {"RST_SENT"}},
    {TLogField::RSTRcvd, {"RST_RCVD"}},
    {TLogField::Name, {"NAME", "NAME_INTL"}},
    {TLogField::QTH, {"QTH", "QTH_INTL"}},
    {TLogField::CQZ, {"CQZ"}},
    {TLogField::ITUZ, {"ITUZ"}},
    {TLogField::DXCC, {"DXCC"}},
    {TLogField::GridLocator, {"GRIDSQUARE"}},
    {TLogField::Comment, {"COMMENT", "COMMENT_INTL"}},
    {TLogField::QSLSent, {"QSL_SENT"}},
    {TLogField::QSLRcvd, {"QSL_RCVD"}},
    {TLogField::DOK, {"DARC_DOK"}},
    {TLogField::TxPwr, {"TX_PWR"}},
};

// Every name some column is exported under.
const QSet<QString>& ColumnAdifNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const TColumnNames& column : kColumnNames)
            for (const char* name : column.Names)
                set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

void Add(std::vector<TAdifField>& fields, const char* name, const QString& value)
{
    if (!value.isEmpty())
        fields.push_back({QString::fromLatin1(name), value});
}

// A text field with an _INTL form: the ASCII form, and the exact text where it differs.
void AddText(std::vector<TAdifField>& fields, const char* name, const char* intl,
             const QString& value)
{
    if (value.isEmpty())
        return;
    const QString ascii = AsciiTransliteration(value, IsMultilineField(QString::fromLatin1(name)));
    Add(fields, name, ascii);
    if (ascii != value)
        Add(fields, intl, value);
}

} // namespace

QString JoinAdifFields(const std::vector<TAdifField>& fields)
{
    QString text;
    for (const TAdifField& field : fields)
        text += u'<' + field.Name + u':' + QString::number(field.Value.size()) + u'>' + field.Value;
    return text;
}

std::vector<TAdifField> SplitAdifFields(QStringView text)
{
    std::vector<TAdifField> fields;
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u'<') {
        const qsizetype colon = text.indexOf(u':', pos);
        const qsizetype close = colon < 0 ? -1 : text.indexOf(u'>', colon);
        if (close < 0)
            break;
        bool ok = false;
        const qsizetype length = text.mid(colon + 1, close - colon - 1).toLongLong(&ok);
        if (!ok || length < 0 || close + 1 + length > text.size())
            break;
        fields.push_back({text.mid(pos + 1, colon - pos - 1).toString(),
                          text.mid(close + 1, length).toString()});
        pos = close + 1 + length;
    }
    return fields;
}

QString FurtherField(const TLogRow& row, QStringView name)
{
    const QString& text = FieldOf(row, TLogField::Adif);
    if (text.isEmpty())
        return {};
    for (const TAdifField& field : SplitAdifFields(text))
        if (field.Name == name)
            return field.Value;
    return {};
}

void SetFurtherField(TLogRow& row, const QString& name, const QString& value)
{
    std::vector<TAdifField> fields = SplitAdifFields(AdifText(row));
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&name](const TAdifField& f) { return f.Name == name; });
    if (value.isEmpty()) {
        if (it == fields.end())
            return;
        fields.erase(it);
    } else if (it != fields.end()) {
        it->Value = value;
    } else {
        fields.push_back({name, value});
    }
    AdifText(row) = JoinAdifFields(fields);
}

bool IsAdifFieldName(QStringView name)
{
    return AdifNames().contains(name.toString());
}

bool IsApplicationField(QStringView name)
{
    return name.startsWith(u"APP_") && name.indexOf(u'_', 4) > 4;
}

bool HasIntlForm(QStringView name)
{
    return AdifNames().contains(name.toString() + QStringLiteral("_INTL"));
}

QString PlainOfIntl(QStringView name)
{
    if (!name.endsWith(u"_INTL"))
        return {};
    return name.chopped(5).toString();
}

bool IsMultilineField(QStringView name)
{
    const QStringView plain = name.endsWith(u"_INTL") ? name.chopped(5) : name;
    return plain == u"ADDRESS" || plain == u"NOTES" || plain == u"QSLMSG" ||
           plain == u"QSLMSG_RCVD";
}

QStringList AdifNamesOfColumn(TLogField field)
{
    QStringList names;
    for (const TColumnNames& column : kColumnNames)
        if (column.Field == field)
            for (const char* name : column.Names)
                names << QString::fromLatin1(name);
    return names;
}

void DropOriginalsOf(TLogRow& row, TLogField field)
{
    if (AdifText(row).isEmpty())
        return;
    const QStringList names = AdifNamesOfColumn(field);
    if (names.isEmpty())
        return;
    std::vector<TAdifField> fields = SplitAdifFields(AdifText(row));
    const auto end = std::remove_if(fields.begin(), fields.end(), [&names](const TAdifField& f) {
        return names.contains(f.Name);
    });
    if (end == fields.end())
        return;
    fields.erase(end, fields.end());
    AdifText(row) = JoinAdifFields(fields);
}

std::vector<TAdifField> ColumnFields(const TLogRow& row, const TDateTimeReader& reader)
{
    const auto field = [&row](TLogField f) -> const QString& { return FieldOf(row, f); };
    // One after the other, so that a row with several bad columns names its date first.
    const QString date = FormatQsoDate(reader.Date(field(TLogField::QSODate)));
    const QString timeOn = FormatQsoTime(reader.Time(field(TLogField::TimeOn)));
    const QString timeOff = field(TLogField::TimeOff).trimmed().isEmpty()
                                ? QString()
                                : FormatQsoTime(reader.Time(field(TLogField::TimeOff)));
    const QString& mode = field(TLogField::Mode);
    const QString parent = ParentModeOf(mode);

    std::vector<TAdifField> fields;
    fields.reserve(24);
    Add(fields, "CALL", field(TLogField::CallSign));
    Add(fields, "QSO_DATE", date);
    Add(fields, "TIME_ON", timeOn);
    Add(fields, "TIME_OFF", timeOff);
    Add(fields, "BAND", AdifBandFromLog(field(TLogField::Band)));
    Add(fields, "FREQ", AdifNumber(field(TLogField::Freq)));
    Add(fields, "MODE", parent.isEmpty() ? mode : parent);
    Add(fields, "SUBMODE", parent.isEmpty() ? QString() : mode);
    Add(fields, "RST_SENT", field(TLogField::RSTSent));
    Add(fields, "RST_RCVD", field(TLogField::RSTRcvd));
    AddText(fields, "NAME", "NAME_INTL", field(TLogField::Name));
    AddText(fields, "QTH", "QTH_INTL", field(TLogField::QTH));
    Add(fields, "CQZ", field(TLogField::CQZ));
    Add(fields, "ITUZ", field(TLogField::ITUZ));
    Add(fields, "DXCC", field(TLogField::DXCC));
    Add(fields, "GRIDSQUARE", field(TLogField::GridLocator));
    AddText(fields, "COMMENT", "COMMENT_INTL", field(TLogField::Comment));
    Add(fields, "QSL_SENT", field(TLogField::QSLSent));
    Add(fields, "QSL_RCVD", field(TLogField::QSLRcvd));
    Add(fields, "DARC_DOK", field(TLogField::DOK));
    Add(fields, "TX_PWR", field(TLogField::TxPwr));
    return fields;
}

std::vector<TAdifField> QsoFields(const TLogRow& row, const TDateTimeReader& reader)
{
    std::vector<TAdifField> fields = ColumnFields(row, reader);
    const QString& further = FieldOf(row, TLogField::Adif);
    if (further.isEmpty())
        return fields;
    const std::vector<TAdifField> kept = SplitAdifFields(further);
    std::unordered_map<QString, const QString*> originals;
    for (const TAdifField& field : kept)
        if (ColumnAdifNames().contains(field.Name))
            originals.emplace(field.Name, &field.Value);
    std::vector<TAdifField> result;
    result.reserve(fields.size() + kept.size());
    QSet<QString> written;
    for (TAdifField& field : fields) {
        written.insert(field.Name);
        if (const auto it = originals.find(field.Name); it != originals.end()) {
            if (it->second->isEmpty())
                continue;
            field.Value = *it->second;
        }
        result.push_back(std::move(field));
    }
    for (const TAdifField& field : kept)
        if (!field.Value.isEmpty() && !written.contains(field.Name)) {
            result.push_back(field);
            written.insert(field.Name);
        }
    // A text beyond ASCII keeps its exact form in the _INTL field where ADIF has one.
    const std::size_t count = result.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TAdifField& field = result[i];
        if (!HasIntlForm(field.Name) || IsPrintableAscii(field.Value, true))
            continue;
        const QString intl = field.Name + QStringLiteral("_INTL");
        if (!written.contains(intl)) {
            written.insert(intl);
            result.push_back({intl, result[i].Value});
        }
    }
    return result;
}

void KeepOriginalFields(TLogRow& row, const std::vector<TAdifField>& original,
                        const TDateTimeReader& reader)
{
    std::vector<TAdifField> derived;
    bool convertible = true;
    try {
        derived = ColumnFields(row, reader);
    } catch (const EConvertError&) {
        convertible = false;
    }
    std::vector<TAdifField> kept = SplitAdifFields(AdifText(row));
    QSet<QString> seen;
    for (const TAdifField& field : original) {
        seen.insert(field.Name);
        if (convertible && ColumnAdifNames().contains(field.Name)) {
            const auto same = std::find_if(derived.begin(), derived.end(), [&](const TAdifField& d) {
                return d.Name == field.Name && d.Value == field.Value;
            });
            if (same != derived.end())
                continue;
        }
        kept.push_back(field);
    }
    // A field the columns add that the QSO never had is left out again; the exact text of an
    // _INTL form is always welcome.
    for (const TAdifField& field : derived)
        if (!seen.contains(field.Name) && PlainOfIntl(field.Name).isEmpty())
            kept.push_back({field.Name, QString()});
    AdifText(row) = JoinAdifFields(kept);
}

} // namespace quendra::logbook

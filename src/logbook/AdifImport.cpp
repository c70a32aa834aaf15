#include "logbook/AdifImport.h"

#include "logbook/AdifFields.h"
#include "logbook/AdifTerms.h"
#include "logbook/BandTable.h"
#include "logbook/CountryFill.h"
#include "logbook/LogText.h"
#include "logbook/RegionalDateTime.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>

namespace quendra::logbook {

namespace {

enum TTarget : int {
    tCall,
    tDate,
    tTimeOn,
    tTimeOff,
    tBand,
    tFreq,
    tMode,
    tSubmode,
    tRstSent,
    tRstRcvd,
    tName,
    tNameIntl,
    tQth,
    tQthIntl,
    tCqz,
    tItuz,
    tDxcc,
    tGrid,
    tComment,
    tCommentIntl,
    tQslSent,
    tQslRcvd,
    tDok,
    tTxPwr,
    tTargetCount
};

const QHash<QString, int>& Targets()
{
    static const QHash<QString, int> targets = {
        {QStringLiteral("CALL"), tCall},        {QStringLiteral("QSO_DATE"), tDate},
        {QStringLiteral("TIME_ON"), tTimeOn},   {QStringLiteral("TIME_OFF"), tTimeOff},
        {QStringLiteral("BAND"), tBand},        {QStringLiteral("FREQ"), tFreq},
        {QStringLiteral("MODE"), tMode},        {QStringLiteral("SUBMODE"), tSubmode},
        {QStringLiteral("RST_SENT"), tRstSent}, {QStringLiteral("RST_RCVD"), tRstRcvd},
        {QStringLiteral("NAME"), tName},        {QStringLiteral("NAME_INTL"), tNameIntl},
        {QStringLiteral("QTH"), tQth},          {QStringLiteral("QTH_INTL"), tQthIntl},
        {QStringLiteral("CQZ"), tCqz},          {QStringLiteral("ITUZ"), tItuz},
        {QStringLiteral("DXCC"), tDxcc},        {QStringLiteral("GRIDSQUARE"), tGrid},
        {QStringLiteral("COMMENT"), tComment},  {QStringLiteral("COMMENT_INTL"), tCommentIntl},
        {QStringLiteral("QSL_SENT"), tQslSent}, {QStringLiteral("QSL_RCVD"), tQslRcvd},
        {QStringLiteral("DARC_DOK"), tDok},     {QStringLiteral("TX_PWR"), tTxPwr},
    };
    return targets;
}

bool AllDigits(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int Number(const QString& s, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (s.at(i).unicode() - u'0');
    return value;
}

std::optional<QDate> AdifDate(const QString& s)
{
    if (s.size() != 8 || !AllDigits(s))
        return std::nullopt;
    const QDate date(Number(s, 0, 4), Number(s, 4, 2), Number(s, 6, 2));
    if (!date.isValid() || date.year() < kFirstLogYear)
        return std::nullopt;
    return date;
}

std::optional<QTime> AdifTime(const QString& s)
{
    if ((s.size() != 4 && s.size() != 6) || !AllDigits(s))
        return std::nullopt;
    const QTime time(Number(s, 0, 2), Number(s, 2, 2), s.size() == 6 ? Number(s, 4, 2) : 0);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

qint64 StartSeconds(const QDate& date, const QTime& time)
{
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

constexpr qint64 kDuplicateWindow = 120; // seconds between the starts of one QSO logged twice

struct TLoggedStart
{
    qint64 Start;
    QString Mode;
};

QString DuplicateKey(const QString& call, const QString& band)
{
    return call.trimmed().toUpper() + u'\x1f' + band.trimmed();
}

// The log's QSOs by callsign and band, each list by start time.
class TDuplicateIndex
{
public:
    explicit TDuplicateIndex(const std::vector<TLogRow>& log)
    {
        const TDateTimeReader read;
        FIndex.reserve(static_cast<qsizetype>(log.size()));
        for (const TLogRow& row : log) {
            try {
                const QDate date = read.Date(FieldOf(row, TLogField::QSODate));
                const QTime time = read.Time(FieldOf(row, TLogField::TimeOn));
                FIndex[DuplicateKey(FieldOf(row, TLogField::CallSign),
                                    FieldOf(row, TLogField::Band))]
                    .push_back({StartSeconds(date, time), FieldOf(row, TLogField::Mode)});
            } catch (const EConvertError&) {
                // A row without a readable start can be no one's duplicate.
            }
        }
        for (auto& starts : FIndex)
            std::sort(
                starts.begin(), starts.end(),
                [](const TLoggedStart& a, const TLoggedStart& b) { return a.Start < b.Start; });
    }

    bool Contains(const QString& call, const QString& band, const QString& mode, qint64 start) const
    {
        const auto it = FIndex.constFind(DuplicateKey(call, band));
        if (it == FIndex.cend())
            return false;
        auto at = std::lower_bound(
            it->begin(), it->end(), start - kDuplicateWindow,
            [](const TLoggedStart& logged, qint64 value) { return logged.Start < value; });
        for (; at != it->end() && at->Start <= start + kDuplicateWindow; ++at)
            if (SameMode(at->Mode, mode))
                return true;
        return false;
    }

private:
    QHash<QString, std::vector<TLoggedStart>> FIndex;
};

class TRecordMapper
{
public:
    explicit TRecordMapper(TAdifImportPlan& plan)
        : FPlan(plan), FDateFormat(ShortDateFormat()), FTimeFormat(LongTimeFormat())
    {
    }

    // The row of the record, or the reason it is refused.
    std::optional<TLogRow> Map(const TAdifRecord& record, QString& refusal)
    {
        std::array<QString, tTargetCount> v;
        for (const TAdifField& field : record.Fields) {
            const int target = TargetOf(field.Name);
            if (target < 0) {
                ++FUnmapped[field.Name];
                continue;
            }
            v[static_cast<std::size_t>(target)] = field.Value.trimmed();
        }
        const auto at = [&v](TTarget t) -> const QString& {
            return v[static_cast<std::size_t>(t)];
        };
        if (at(tCall).isEmpty()) {
            refusal = QStringLiteral("kein Rufzeichen");
            return std::nullopt;
        }
        const std::optional<QDate> date = AdifDate(at(tDate));
        if (!date) {
            refusal = at(tDate).isEmpty()
                          ? QStringLiteral("kein Datum (QSO_DATE)")
                          : QStringLiteral("'%1' ist kein Datum (QSO_DATE)").arg(at(tDate));
            return std::nullopt;
        }
        const std::optional<QTime> timeOn = AdifTime(at(tTimeOn));
        if (!timeOn) {
            refusal = at(tTimeOn).isEmpty()
                          ? QStringLiteral("keine Startzeit (TIME_ON)")
                          : QStringLiteral("'%1' ist keine Uhrzeit (TIME_ON)").arg(at(tTimeOn));
            return std::nullopt;
        }
        std::optional<QTime> timeOff = timeOn;
        if (!at(tTimeOff).isEmpty()) {
            timeOff = AdifTime(at(tTimeOff));
            if (!timeOff) {
                refusal = QStringLiteral("'%1' ist keine Uhrzeit (TIME_OFF)").arg(at(tTimeOff));
                return std::nullopt;
            }
        }

        QString band = LogBandFromAdif(at(tBand));
        if (band.isEmpty() && !at(tBand).isEmpty())
            band = at(tBand); // a band ADIF does not know: kept as the file names it
        if (band.isEmpty()) {
            const std::optional<double> freq = ReadFrequency(at(tFreq));
            band = BandFromFrequency(freq ? *freq : 0);
        }
        const auto first = [&](TTarget a, TTarget b) -> const QString& {
            return at(a).isEmpty() ? at(b) : at(a);
        };

        TLogRow row;
        Set(row, TLogField::CallSign, at(tCall));
        Set(row, TLogField::QSODate, FLocale.toString(*date, FDateFormat));
        Set(row, TLogField::TimeOn, FLocale.toString(*timeOn, FTimeFormat));
        Set(row, TLogField::TimeOff, FLocale.toString(*timeOff, FTimeFormat));
        Set(row, TLogField::Band, band);
        Set(row, TLogField::Freq, at(tFreq));
        Set(row, TLogField::Mode, first(tSubmode, tMode));
        Set(row, TLogField::RSTSent, at(tRstSent));
        Set(row, TLogField::RSTRcvd, at(tRstRcvd));
        Set(row, TLogField::Name, first(tNameIntl, tName));
        Set(row, TLogField::QTH, first(tQthIntl, tQth));
        Set(row, TLogField::CQZ, at(tCqz));
        Set(row, TLogField::ITUZ, at(tItuz));
        Set(row, TLogField::DXCC, at(tDxcc));
        Set(row, TLogField::GridLocator, at(tGrid));
        Set(row, TLogField::Comment, first(tCommentIntl, tComment));
        Set(row, TLogField::QSLSent, at(tQslSent));
        Set(row, TLogField::QSLRcvd, at(tQslRcvd));
        Set(row, TLogField::DOK, at(tDok));
        Set(row, TLogField::TxPwr, at(tTxPwr));
        // Every field of the record stays with the QSO, as it came.
        KeepOriginalFields(row, record.Fields, FReader);
        FStart = StartSeconds(*date, *timeOn);
        return row;
    }

    qint64 Start() const { return FStart; }

    void Finish()
    {
        for (auto it = FUnmapped.cbegin(); it != FUnmapped.cend(); ++it)
            FPlan.FieldsWithoutColumn[it.key()] = it.value();
    }

private:
    // The reader gives every field of one name the same shared text: its target is looked up
    // once per name, then found by the text's address.
    int TargetOf(const QString& name)
    {
        const auto known = FTargetsByText.constFind(name.constData());
        if (known != FTargetsByText.cend())
            return *known;
        const int target = Targets().value(name, -1);
        FTargetsByText.insert(name.constData(), target);
        return target;
    }

    void Set(TLogRow& row, TLogField field, const QString& value)
    {
        row[static_cast<int>(field)] = value;
    }

    TAdifImportPlan& FPlan;
    QLocale FLocale;
    QString FDateFormat;
    QString FTimeFormat;
    TDateTimeReader FReader;
    QHash<QString, int> FUnmapped;
    QHash<const QChar*, int> FTargetsByText; // valid while the read data lives
    qint64 FStart = 0;
};

QString TextName(TAdifText text)
{
    switch (text) {
    case TAdifText::Ascii:
        return QStringLiteral("ASCII");
    case TAdifText::Utf8Bytes:
        return QStringLiteral("UTF-8, Feldlängen in Bytes");
    case TAdifText::Utf8Characters:
        return QStringLiteral("UTF-8, Feldlängen in Zeichen");
    case TAdifText::Windows1252:
        return QStringLiteral("Windows-1252");
    case TAdifText::Xml:
        return QStringLiteral("ADX (XML)");
    }
    return {};
}

constexpr std::size_t kRefusalsListed = 15;

} // namespace

std::optional<TAdifImportPlan> PlanAdifImport(const TAdifData& data,
                                              const std::vector<TLogRow>& log,
                                              const TAdifProgress& progress,
                                              const TCallInfoSource& countries)
{
    TAdifImportPlan plan;
    plan.Text = data.Text;
    plan.Broken = data.Broken;
    plan.Cleaned = data.Cleaned;
    plan.Read = static_cast<int>(data.Records.size());
    plan.Rows.reserve(data.Records.size());
    const TDuplicateIndex logged(log);
    TRecordMapper mapper(plan);
    const qint64 total = static_cast<qint64>(data.Records.size());
    for (std::size_t i = 0; i < data.Records.size(); ++i) {
        if (i % 4096 == 0 && progress && !progress(static_cast<qint64>(i), total))
            return std::nullopt;
        QString refusal;
        std::optional<TLogRow> row = mapper.Map(data.Records[i], refusal);
        if (!row) {
            plan.Refused.push_back({static_cast<int>(i) + 1, refusal});
            continue;
        }
        if (logged.Contains(FieldOf(*row, TLogField::CallSign), FieldOf(*row, TLogField::Band),
                            FieldOf(*row, TLogField::Mode), mapper.Start())) {
            ++plan.Duplicates;
            continue;
        }
        plan.Rows.push_back(std::move(*row));
    }
    mapper.Finish();
    FillImportCountries(plan, countries);
    if (progress && !progress(total, total))
        return std::nullopt;
    return plan;
}

void FillImportCountries(TAdifImportPlan& plan, const TCallInfoSource& countries)
{
    if (!countries)
        return;
    for (TLogRow& row : plan.Rows) {
        if (!HasEmptyCountryField(row))
            continue;
        const std::optional<TCallInfo> info =
            countries(FieldOf(row, TLogField::CallSign), FieldOf(row, TLogField::Band),
                      FieldOf(row, TLogField::Mode));
        if (info && FillCountryFields(row, *info))
            ++plan.CountriesFilled;
    }
}

std::optional<TLogRow> AdifQsoRow(const TAdifRecord& record, QString* refusal)
{
    TAdifImportPlan unused;
    TRecordMapper mapper(unused);
    QString reason;
    std::optional<TLogRow> row = mapper.Map(record, reason);
    if (!row && refusal)
        *refusal = reason;
    return row;
}

QString AdifImportSummary(const TAdifImportPlan& plan, const QString& fileName)
{
    QStringList lines;
    lines << QStringLiteral("Datei: %1 (%2)")
                 .arg(QFileInfo(fileName).fileName(), TextName(plan.Text));
    lines << QStringLiteral("Gelesene QSOs: %1").arg(plan.Read);
    lines << QStringLiteral("Neu in das Logbuch: %1").arg(plan.Rows.size());
    lines << QStringLiteral("Schon im Logbuch, ausgelassen: %1 (gleiches Rufzeichen, Band und "
                            "Mode, Beginn höchstens zwei Minuten auseinander)")
                 .arg(plan.Duplicates);
    lines << QStringLiteral("Abgewiesen: %1").arg(plan.Refused.size());
    for (std::size_t i = 0; i < plan.Refused.size() && i < kRefusalsListed; ++i)
        lines << QStringLiteral("    QSO %1: %2")
                     .arg(plan.Refused[i].Record)
                     .arg(plan.Refused[i].Reason);
    if (plan.Refused.size() > kRefusalsListed)
        lines << QStringLiteral("    und %1 weitere").arg(plan.Refused.size() - kRefusalsListed);
    if (!plan.Broken.empty()) {
        lines << QStringLiteral("Felder, deren Länge über das nächste Feld hinausreicht, nicht "
                                "übernommen: %1")
                     .arg(plan.Broken.size());
        QStringList fields;
        for (std::size_t i = 0; i < plan.Broken.size() && i < kRefusalsListed; ++i)
            fields << QStringLiteral("QSO %1: %2").arg(plan.Broken[i].Record).arg(plan.Broken[i].Name);
        if (plan.Broken.size() > kRefusalsListed)
            fields << QStringLiteral("und %1 weitere").arg(plan.Broken.size() - kRefusalsListed);
        lines << QStringLiteral("    ") + fields.join(QStringLiteral(", "));
    }
    if (plan.Cleaned > 0)
        lines << QStringLiteral("Steuerzeichen entfernt aus %1 Werten").arg(plan.Cleaned);
    if (!plan.FieldsWithoutColumn.empty()) {
        lines << QStringLiteral("Felder ohne eigene Spalte, mit ihrem QSO aufbewahrt und wieder "
                                "exportiert:");
        QStringList fields;
        for (const auto& [name, count] : plan.FieldsWithoutColumn)
            fields << QStringLiteral("%1 (%2)").arg(name).arg(count);
        lines << QStringLiteral("    ") + fields.join(QStringLiteral(", "));
    }
    if (plan.CountriesFilled > 0)
        lines << QStringLiteral("CQZ, ITUZ oder DXCC aus der Länderdatei ergänzt: %1")
                     .arg(plan.CountriesFilled);
    return lines.join(u'\n');
}

} // namespace quendra::logbook

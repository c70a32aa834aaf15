/*
 * Turns a logged contact, reported as a QSOLogged message, as ADIF text or as both, into one list
 * of ADIF fields. TQsoAssembler holds the first half per client until its partner, another QSO or
 * the end of the wait arrives; Complete then merges the halves and drops a contact it has already
 * handed out. Both entry points also flush halves that have waited long enough. When no further
 * message comes, a lone half is released only by a call to Flush, so the caller must make one.
 */
#include "wsjtx/WsjtxQso.h"

#include "logbook/AdifTerms.h"

#include <QTimeZone>

#include <cmath>
#include <cstdlib>

namespace quendra::wsjtx {

namespace {

struct TAdifBand
{
    const char* Name;
    // Both edges belong to the band. They need 64 bits: the 3 cm edges lie above 4294967295 Hz.
    std::uint64_t LowestHz;
    std::uint64_t HighestHz;
};

// The amateur bands of ADIF 3.1 up to the 3 cm band.
constexpr TAdifBand kAdifBands[] = {
    {"2190m", 135700, 137800},          {"630m", 472000, 479000},
    {"160m", 1800000, 2000000},         {"80m", 3500000, 4000000},
    {"60m", 5060000, 5450000},          {"40m", 7000000, 7300000},
    {"30m", 10100000, 10150000},        {"20m", 14000000, 14350000},
    {"17m", 18068000, 18168000},        {"15m", 21000000, 21450000},
    {"12m", 24890000, 24990000},        {"10m", 28000000, 29700000},
    {"8m", 40000000, 45000000},         {"6m", 50000000, 54000000},
    {"4m", 70000000, 71000000},         {"2m", 144000000, 148000000},
    {"1.25m", 222000000, 225000000},    {"70cm", 420000000, 450000000},
    {"33cm", 902000000, 928000000},     {"23cm", 1240000000, 1300000000},
    {"13cm", 2300000000, 2450000000},   {"9cm", 3300000000, 3500000000},
    {"6cm", 5650000000, 5925000000},    {"3cm", 10000000000, 10500000000},
};

// Leaves out values that are blank after trimming, so a field QsoFromLogged had no value for is
// absent rather than empty.
void Add(std::vector<logbook::TAdifField>& Fields, const char* Name, const QString& Value)
{
    const QString value = Value.trimmed();
    if (!value.isEmpty())
        Fields.push_back({QString::fromLatin1(Name), value});
}

} // namespace

// The first field of that name counts, compared with case. An absent field and an empty one both
// give an empty string, which callers treat alike.
QString TWsjtxQso::Field(const QString& Name) const
{
    for (const logbook::TAdifField& field : Fields)
        if (field.Name == Name)
            return field.Value;
    return {};
}

QDateTime TWsjtxQso::Start() const
{
    const QDate date = QDate::fromString(Field(QStringLiteral("QSO_DATE")), u"yyyyMMdd");
    const QString on = Field(QStringLiteral("TIME_ON"));
    // Four digits are read without seconds, so "1234" is 12:34:00. A missing or malformed date or
    // time makes the whole start invalid.
    const QTime time = on.size() == 4 ? QTime::fromString(on, u"HHmm")
                                      : QTime::fromString(on, u"HHmmss");
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QString TWsjtxQso::LogBand() const
{
    QString band = logbook::LogBandFromAdif(Field(QStringLiteral("BAND")));
    if (band.isEmpty()) {
        const std::optional<double> mhz = logbook::ReadFrequency(Field(QStringLiteral("FREQ")));
        // The upper limit keeps the product well inside the range llround can return. A FREQ of
        // 14.074 becomes 14074000 Hz and so "20m", which then passes through the same conversion
        // as a BAND field.
        if (mhz && *mhz > 0 && *mhz < 1e6)
            band = logbook::LogBandFromAdif(
                AdifBandOfFrequency(std::uint64_t(std::llround(*mhz * 1e6))));
    }
    return band;
}

QString TWsjtxQso::LogMode() const
{
    // The submode is the more exact name: MODE "MFSK" with SUBMODE "FT4" gives "FT4".
    const QString submode = Field(QStringLiteral("SUBMODE"));
    return submode.isEmpty() ? Field(QStringLiteral("MODE")) : submode;
}

QString AdifBandOfFrequency(std::uint64_t Hz)
{
    for (const TAdifBand& band : kAdifBands)
        if (Hz >= band.LowestHz && Hz <= band.HighestHz)
            return QString::fromLatin1(band.Name);
    return {};
}

TWsjtxQso QsoFromLogged(const QString& Sender, const TQsoLogged& Logged)
{
    TWsjtxQso qso;
    qso.Sender = Sender;
    auto& f = qso.Fields;
    // Start and end may be equal; a missing start is the end.
    const QDateTime off = Logged.TimeOff.toUTC();
    const QDateTime on = Logged.TimeOn.isValid() ? Logged.TimeOn.toUTC() : off;
    Add(f, "CALL", Logged.DxCall);
    Add(f, "GRIDSQUARE", Logged.DxGrid);
    const QString mode = Logged.Mode.trimmed();
    const QString parent = logbook::ParentModeOf(mode);
    // A mode that ADIF files under a parent is split in two, which LogMode undoes by preferring
    // SUBMODE. A mode without a parent is written as sent.
    if (parent.isEmpty()) {
        Add(f, "MODE", mode);
    } else {
        Add(f, "MODE", parent);
        Add(f, "SUBMODE", mode.toUpper());
    }
    Add(f, "RST_SENT", Logged.ReportSent);
    Add(f, "RST_RCVD", Logged.ReportReceived);
    if (on.isValid()) {
        Add(f, "QSO_DATE", on.date().toString(u"yyyyMMdd"));
        Add(f, "TIME_ON", on.time().toString(u"HHmmss"));
    }
    if (off.isValid()) {
        Add(f, "QSO_DATE_OFF", off.date().toString(u"yyyyMMdd"));
        Add(f, "TIME_OFF", off.time().toString(u"HHmmss"));
    }
    Add(f, "BAND", AdifBandOfFrequency(Logged.TxFrequency));
    // Hz to MHz with six decimals keeps single hertz: 14075500 becomes "14.075500". A frequency of
    // 0 writes neither BAND nor FREQ.
    if (Logged.TxFrequency > 0)
        Add(f, "FREQ", QString::number(double(Logged.TxFrequency) / 1e6, 'f', 6));
    Add(f, "STATION_CALLSIGN", Logged.MyCall);
    Add(f, "MY_GRIDSQUARE", Logged.MyGrid);
    Add(f, "TX_PWR", Logged.TxPower);
    Add(f, "COMMENT", Logged.Comments);
    Add(f, "NAME", Logged.Name);
    Add(f, "OPERATOR", Logged.OperatorCall);
    Add(f, "STX_STRING", Logged.ExchangeSent);
    Add(f, "SRX_STRING", Logged.ExchangeReceived);
    Add(f, "PROP_MODE", Logged.PropagationMode);
    return qso;
}

// Gives the first record that has a CALL and ignores the rest; text that cannot be read, or holds
// no such record, gives nullopt.
std::optional<TWsjtxQso> QsoFromAdif(const QString& Sender, const QByteArray& Adif)
{
    std::optional<logbook::TAdifData> data;
    try {
        data = logbook::ReadAdif(Adif);
    } catch (const logbook::EAdifReadError&) {
        return std::nullopt;
    }
    if (!data)
        return std::nullopt;
    for (const logbook::TAdifRecord& record : data->Records) {
        TWsjtxQso qso;
        qso.Sender = Sender;
        for (const logbook::TAdifField& field : record.Fields) {
            const QString value = field.Value.trimmed();
            // Of a field that occurs twice, the first value that is not blank is kept.
            if (!value.isEmpty() && qso.Field(field.Name).isEmpty())
                qso.Fields.push_back({field.Name, value});
        }
        if (!qso.Field(QStringLiteral("CALL")).isEmpty())
            return qso;
    }
    return std::nullopt;
}

bool SameQso(const TWsjtxQso& A, const TWsjtxQso& B)
{
    if (A.Field(QStringLiteral("CALL")).compare(B.Field(QStringLiteral("CALL")),
                                                Qt::CaseInsensitive) != 0)
        return false;
    if (A.LogBand().compare(B.LogBand(), Qt::CaseInsensitive) != 0 ||
        !logbook::SameMode(A.LogMode(), B.LogMode()))
        return false;
    // The starts may differ by two minutes either way: 12:00:00 and 12:02:00 match, 12:02:01 does
    // not. Without a valid start on both sides nothing matches, so such a QSO is never taken for a
    // repeat.
    const QDateTime a = A.Start(), b = B.Start();
    return a.isValid() && b.isValid() && std::llabs(a.secsTo(b)) <= 120;
}

std::vector<TWsjtxQso> TQsoAssembler::Logged(const QString& Client, const QString& Sender,
                                             const TQsoLogged& Logged, qint64 NowMs)
{
    return Take(Client, QsoFromLogged(Sender, Logged), false, NowMs);
}

std::vector<TWsjtxQso> TQsoAssembler::LoggedAdif(const QString& Client, const QString& Sender,
                                                 const QByteArray& Adif, qint64 NowMs)
{
    std::optional<TWsjtxQso> qso = QsoFromAdif(Sender, Adif);
    // Without a usable record there is nothing to pair, but halves that are due are still
    // released.
    if (!qso)
        return Flush(NowMs);
    return Take(Client, std::move(*qso), true, NowMs);
}

std::vector<TWsjtxQso> TQsoAssembler::Take(const QString& Client, TWsjtxQso Qso, bool FromAdif,
                                           qint64 NowMs)
{
    // Flushing first means a half whose wait is over stands alone, even if its partner is the
    // message now being taken.
    std::vector<TWsjtxQso> done = Flush(NowMs);
    if (Qso.Field(QStringLiteral("CALL")).isEmpty())
        return done;
    auto it = FPending.find(Client);
    if (it != FPending.end()) {
        TPending& pending = it->second;
        std::optional<TWsjtxQso>& slot = FromAdif ? pending.Adif : pending.Logged;
        const std::optional<TWsjtxQso>& other = FromAdif ? pending.Logged : pending.Adif;
        // A partner fills the other half and has the same callsign. A second QSOLogged in a row
        // finds its own slot taken, so the first is completed alone and the second starts a new
        // wait.
        const bool partner = !slot && other &&
                             other->Field(QStringLiteral("CALL"))
                                     .compare(Qso.Field(QStringLiteral("CALL")),
                                              Qt::CaseInsensitive) == 0;
        if (partner) {
            slot = std::move(Qso);
            if (std::optional<TWsjtxQso> qso = Complete(std::move(pending)))
                done.push_back(std::move(*qso));
            FPending.erase(it);
            return done;
        }
        // Another QSO before the partner came: what waited stands alone.
        if (std::optional<TWsjtxQso> qso = Complete(std::move(pending)))
            done.push_back(std::move(*qso));
        // The old entry must go before the emplace below, which would leave an existing key as it
        // is.
        FPending.erase(it);
    }
    TPending pending;
    (FromAdif ? pending.Adif : pending.Logged) = std::move(Qso);
    pending.SinceMs = NowMs;
    FPending.emplace(Client, std::move(pending));
    return done;
}

std::vector<TWsjtxQso> TQsoAssembler::Flush(qint64 NowMs, bool All)
{
    std::vector<TWsjtxQso> done;
    for (auto it = FPending.begin(); it != FPending.end();) {
        // A half that has waited exactly kPairWaitMs is due; All releases the others too, whatever
        // their age.
        if (All || NowMs - it->second.SinceMs >= kPairWaitMs) {
            if (std::optional<TWsjtxQso> qso = Complete(std::move(it->second)))
                done.push_back(std::move(*qso));
            it = FPending.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

std::optional<TWsjtxQso> TQsoAssembler::Complete(TPending Pending)
{
    // The program's own ADIF record is the richer half; QSOLogged adds what it lacks.
    std::optional<TWsjtxQso> qso = std::move(Pending.Adif);
    if (!qso)
        qso = std::move(Pending.Logged);
    else if (Pending.Logged)
        for (logbook::TAdifField& field : Pending.Logged->Fields)
            if (qso->Field(field.Name).isEmpty())
                qso->Fields.push_back(std::move(field));
    if (!qso)
        return std::nullopt;
    // Compared after merging, so that band, mode and start may come from either half.
    for (const TWsjtxQso& taken : FTaken)
        if (SameQso(taken, *qso))
            return std::nullopt;
    FTaken.push_back(*qso);
    // The oldest is forgotten first; a repeat of a forgotten QSO is handed out again as new.
    if (FTaken.size() > kRemembered)
        FTaken.pop_front();
    return qso;
}

} // namespace quendra::wsjtx

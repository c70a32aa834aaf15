#pragma once
// A QSO that WSJT-X or JTDX logged. Both send two messages for one contact in the same
// moment: QSOLogged (fixed fields) and LoggedADIF (the program's own ADIF record, with BAND,
// MODE and SUBMODE as ADIF has them and whatever further fields it writes). The assembler
// makes one QSO of the pair; either half alone becomes a QSO once its partner is overdue.
//
// The duplicate rule: a QSO is the same as one taken before when the callsign (any case), the
// band and the mode (a submode matching its own mode) are the same and the start times lie at
// most two minutes apart - the rule the log's ADIF import applies. Such a QSO is not passed on
// a second time.

#include "logbook/AdifReader.h"
#include "wsjtx/WsjtxMessages.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace quendra::wsjtx {

struct TWsjtxQso
{
    QString Sender;                          // the sending program's id ("WSJT-X", "JTDX")
    std::vector<logbook::TAdifField> Fields; // ADIF names, upper case, each once, none empty

    // The value of an ADIF field; empty when the QSO has none.
    QString Field(const QString& Name) const;
    // The start in UTC (QSO_DATE and TIME_ON); invalid when they are missing or broken.
    QDateTime Start() const;
    // The log's band name ("20 M") from BAND, else from FREQ.
    QString LogBand() const;
    // The log's mode: SUBMODE when given ("FT4"), else MODE ("FT8").
    QString LogMode() const;
};

// The fields of a QSOLogged message in ADIF form: FT4 as MODE MFSK with SUBMODE FT4, FREQ in
// MHz, BAND from the frequency, times in UTC.
TWsjtxQso QsoFromLogged(const QString& Sender, const TQsoLogged& Logged);
// The first record of a LoggedADIF message; nullopt when it holds none with a callsign.
std::optional<TWsjtxQso> QsoFromAdif(const QString& Sender, const QByteArray& Adif);
// The ADIF band of a frequency in Hz ("20m"); empty outside the amateur bands.
QString AdifBandOfFrequency(std::uint64_t Hz);

// The duplicate rule above.
bool SameQso(const TWsjtxQso& A, const TWsjtxQso& B);

class TQsoAssembler
{
public:
    // How long half a pair waits for the other half.
    static constexpr qint64 kPairWaitMs = 2000;
    // QSOs remembered for the duplicate rule.
    static constexpr std::size_t kRemembered = 500;

    // Each takes one message of the sender instance Client and returns the QSOs complete now
    // (none, the pair, or a half whose partner did not come).
    std::vector<TWsjtxQso> Logged(const QString& Client, const QString& Sender,
                                  const TQsoLogged& Logged, qint64 NowMs);
    std::vector<TWsjtxQso> LoggedAdif(const QString& Client, const QString& Sender,
                                      const QByteArray& Adif, qint64 NowMs);
    // The halves waiting since kPairWaitMs or longer (every half with All).
    std::vector<TWsjtxQso> Flush(qint64 NowMs, bool All = false);
    bool Waiting() const { return !FPending.empty(); }

private:
    struct TPending
    {
        std::optional<TWsjtxQso> Logged; // from QSOLogged
        std::optional<TWsjtxQso> Adif;   // from LoggedADIF
        qint64 SinceMs = 0;
    };
    std::vector<TWsjtxQso> Take(const QString& Client, TWsjtxQso Qso, bool FromAdif, qint64 NowMs);
    // The QSO the pending halves make; empty when it is a duplicate.
    std::optional<TWsjtxQso> Complete(TPending Pending);

    std::map<QString, TPending> FPending; // by client
    std::deque<TWsjtxQso> FTaken;
};

} // namespace quendra::wsjtx

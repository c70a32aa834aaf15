#pragma once
// The decodes of the last periods, newest first, as the dock's table shows them: time (UTC),
// SNR, DT, audio frequency, the message, and the sender's worked-before status; CQ calls bold
// on the colour of their status. Window's thread only.

#include "wsjtx/WsjtxDecodeText.h"
#include "wsjtx/WsjtxMessages.h"
#include "wsjtx/WsjtxWorked.h"

#include <QAbstractTableModel>
#include <QFont>

#include <deque>
#include <functional>
#include <vector>

namespace quendra::wsjtx {

struct TDecodeRow
{
    QString Client; // the sender instance, where a Reply goes
    TDecode Decode;
    TDecodeText Text;
    TWorkedStatus Status = TWorkedStatus::wsUnknown;
    qint64 ReceivedMs = 0;
    // The texts of the time, DT and SNR columns, made once: the table asks for them at every
    // paint.
    QString TimeText, DtText, SnrText, FreqText;
};

class TDecodeModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { dcTime, dcSnr, dcDt, dcFreq, dcMessage, dcStatus, dcCount };
    // Periods (distinct decode times) kept, and rows at most, whatever a flood sends.
    static constexpr std::size_t kPeriods = 4;
    static constexpr std::size_t kRowLimit = 600;

    explicit TDecodeModel(QObject* Parent = nullptr);

    // Takes decodes in the order they arrived; the newest stands first.
    void Add(std::vector<TDecodeRow> Rows);
    // Drops the decodes of one sender (its Clear, its end).
    void RemoveClient(const QString& Client);
    // Asks every row's status again (the log changed).
    void Restatus(const std::function<TWorkedStatus(const TDecodeRow&)>& Status);

    int Count() const { return int(FRows.size()); }
    const TDecodeRow& Row(int Index) const { return FRows[std::size_t(Index)]; }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;

private:
    void Trim();

    QFont FBold;
    std::deque<TDecodeRow> FRows;        // newest first
    std::deque<std::uint32_t> FPeriods;  // the decode times kept, newest last
};

// A decode time as WSJT-X shows it, "HHMMSS" (UTC); empty for no time.
QString DecodeTimeText(std::uint32_t Ms);

} // namespace quendra::wsjtx

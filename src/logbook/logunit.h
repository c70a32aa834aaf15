#pragma once
// The logbook window: the QSO entry fields, the grid of the log with its navigator bar, and the
// buttons that log a QSO, export the log to ADIF and hide the window.

#include "logbook/CallInfo.h"
#include "logbook/LogDialogs.h"
#include "logbook/LogTable.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimeEdit;

namespace quendra::logbook {

class TDatePickerEdit;

// What a connected transceiver says for a new QSO: the frequency as the log keeps it (MHz with
// a point) and its mode; an empty mode leaves the mode field as it is.
struct TRadioPreset
{
    QString Frequency;
    QString Mode;
};
class TLogNavigator;

class Tlogform : public QWidget
{
    Q_OBJECT

public:
    // Opens "logbuch.csv" in folder; a file that cannot be read is reported through dialogs
    // and left as it is. dialogs null: the real dialogs. The window starts hidden.
    explicit Tlogform(const QString& folder, std::unique_ptr<TLogDialogs> dialogs = nullptr,
                      QWidget* parent = nullptr);
    // Closes the log, writing it if it changed; a failure is shown as a message.
    ~Tlogform() override;

    // F7: start time now, end time one minute later, today's date, frequency "0.0" (or the
    // radio's frequency and mode), both reports "59"; then shows the window (not modal). Other
    // fields keep their values.
    void PresetAndShow(const std::optional<TRadioPreset>& radio = std::nullopt);
    // F8: the callsign, then as PresetAndShow().
    void PresetAndShow(const QString& callsign,
                       const std::optional<TRadioPreset>& radio = std::nullopt);
    // The clock the preset reads, once per field; local time by default.
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }

    TLogTable& Table() { return FTable; }

    void Button1Click(); // LOG
    void Button2Click(); // Export to ADIF
    void Button3Click(); // OK
    // "ADIF importieren...": reads an ADIF file, shows what would be taken and, on
    // "Importieren", adds the new QSOs in one write of the log file.
    void ImportAdifClick();
    // "ADIF 3.1 (alle Felder)": the whole log with every column.
    void ExportAdif31Click();
    // Makes the QSO at row (of Table().Rows()) the current one and shows the window.
    void ShowQso(int row);
    // What the log asks about a callsign (its country fields and status); empty: nothing
    // answers, and "Länder nachtragen" is off.
    void SetCallInfoSource(TCallInfoSource source);
    const TCallInfoSource& CallInfoSource() const { return FCallInfoSource; }
    // "Länder nachtragen": fills the empty CQZ, ITUZ and DXCC of the log's rows after a summary
    // and one question, in one write of the log file.
    void FillCountriesClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    void BuildControls();
    void PostPending();
    void ShowError(const std::exception& e);
    void SelectCurrentRow(int row);

    std::unique_ptr<TLogDialogs> FDialogs;
    TLogTable FTable;
    QString FFileName;
    std::function<QDateTime()> FClock;
    TCallInfoSource FCallInfoSource;

    QLineEdit* callsignedit = nullptr;
    QLineEdit* frequenzedit = nullptr;
    QTimeEdit* timeOnEdit = nullptr;
    QTimeEdit* TimeOffEdit = nullptr;
    TDatePickerEdit* datedit = nullptr;
    QComboBox* modeedit = nullptr;
    QLineEdit* rstsendedit = nullptr;
    QLineEdit* rstrcvdedit = nullptr;
    QTableView* DBGrid1 = nullptr;
    TLogNavigator* DBNavigator1 = nullptr;
    QWidget* FButtonPanel = nullptr;
    QWidget* FButtonBar = nullptr;
    QPushButton* FFillCountriesButton = nullptr;
};

} // namespace quendra::logbook

#pragma once
// The logbook window: the QSO entry fields, the grid of the log with its navigator bar, and the
// buttons that log a QSO, export the log to ADIF and hide the window.

#include "logbook/CallInfo.h"
#include "logbook/Dok.h"
#include "logbook/LogDialogs.h"
#include "logbook/LogTable.h"

#include <QDateTime>
#include <QWidget>

#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimeEdit;

namespace quendra::logbook {

class TDatePickerEdit;
class TDokOverviewWindow;
class TLogFilter;
class TQsoEditDialog;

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
    // readInBackground: the file is read on another thread (the program's start, which should
    // not wait for a large log); see TLogTable::OpenInBackground.
    explicit Tlogform(const QString& folder, std::unique_ptr<TLogDialogs> dialogs = nullptr,
                      QWidget* parent = nullptr, bool readInBackground = false);
    // The logbook file the window opens in folder.
    static QString FileIn(const QString& folder);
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

    // What the program knows of a callsign beyond the log (its station list): asked while a
    // callsign is typed for what earlier QSOs did not say. Window's thread, never blocks.
    using TStationSource = std::function<std::optional<TKnownStation>(const QString& callsign)>;
    void SetStationSource(TStationSource source) { FStationSource = std::move(source); }
    // A field of the own station every new QSO carries (MY_DARC_DOK, say); an empty value
    // stops it.
    void SetStationField(const QString& adifName, const QString& value);
    const std::map<QString, QString>& StationFields() const { return FStationFields; }

    void Button1Click(); // LOG
    void Button2Click(); // Export to ADIF
    void Button3Click(); // OK
    // "ADIF importieren...": reads an ADIF file, shows what would be taken and, on
    // "Importieren", adds the new QSOs in one write of the log file.
    void ImportAdifClick();
    // "ADIF 3.1 (alle Felder)": the whole log with every column.
    void ExportAdif31Click();
    // "DOK-Übersicht": the DOKs worked and confirmed per band.
    void DokOverviewClick();
    // "Bearbeiten..." or a double click: the QSO at row (of Table().Rows()) in a dialog; OK
    // writes the changes at once.
    void EditQso(int row);
    // What the dialog's OK does: the changed columns of row, written at once.
    void SaveEditedQso(int row, const TLogRow& edited);
    // Makes the QSO at row (of Table().Rows()) the current one and shows the window.
    void ShowQso(int row);
    // What the log asks about a callsign (its country fields and status); empty: nothing
    // answers, and "Länder nachtragen" is off. While a callsign is typed, empty CQ zone, ITU
    // zone and DXCC are filled from it and name, continent and status shown beside the call.
    void SetCallInfoSource(TCallInfoSource source);
    const TCallInfoSource& CallInfoSource() const { return FCallInfoSource; }
    // "Länder nachtragen": fills the empty CQZ, ITUZ and DXCC of the log's rows after a summary
    // and one question, in one write of the log file.
    void FillCountriesClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate(bool readInBackground);
    void FormResize();
    void BuildControls();
    void PostPending();
    void ShowError(const std::exception& e);
    void SelectCurrentRow(int row);
    // Prefills name, QTH, locator and DOK from earlier QSOs with the callsign typed.
    void CallsignChanged();
    void ShowCallInfo();
    void SetAutomatically(QWidget* widget, const QString& value);

    std::unique_ptr<TLogDialogs> FDialogs;
    TLogTable FTable;
    QString FFileName;
    std::function<QDateTime()> FClock;
    TCallInfoSource FCallInfoSource;
    TStationSource FStationSource;

    QLineEdit* callsignedit = nullptr;
    QLineEdit* frequenzedit = nullptr;
    QTimeEdit* timeOnEdit = nullptr;
    QTimeEdit* TimeOffEdit = nullptr;
    TDatePickerEdit* datedit = nullptr;
    QComboBox* modeedit = nullptr;
    QLineEdit* rstsendedit = nullptr;
    QLineEdit* rstrcvdedit = nullptr;
    QComboBox* bandedit = nullptr;
    QComboBox* submodeedit = nullptr;
    QLineEdit* nameedit = nullptr;
    QLineEdit* qthedit = nullptr;
    QLineEdit* locatoredit = nullptr;
    QLineEdit* dokedit = nullptr;
    QLineEdit* poweredit = nullptr;
    QLineEdit* commentedit = nullptr;
    QComboBox* qslsentedit = nullptr;
    QComboBox* qslrcvdedit = nullptr;
    QLineEdit* cqzedit = nullptr;
    QLineEdit* ituzedit = nullptr;
    QLineEdit* dxccedit = nullptr;
    QLabel* callinfolabel = nullptr;
    QLabel* dokhintlabel = nullptr;
    TDokOverviewWindow* FDokOverview = nullptr;
    TQsoEditDialog* FEditDialog = nullptr;
    bool FImporting = false; // an import is being read; a second one waits its turn
    TLogFilter* FFilter = nullptr;
    QLineEdit* searchedit = nullptr;
    QComboBox* bandfilter = nullptr;
    QComboBox* modefilter = nullptr;
    TDatePickerEdit* datefromedit = nullptr;
    TDatePickerEdit* datetoedit = nullptr;
    std::map<QString, QString> FStationFields;
    QSet<QWidget*> FTyped;     // fields the user typed into since the last QSO
    QSet<QWidget*> FAutomatic; // fields a prefill filled
    QTableView* DBGrid1 = nullptr;
    TLogNavigator* DBNavigator1 = nullptr;
    QWidget* FButtonPanel = nullptr;
    QWidget* FButtonBar = nullptr;
    QPushButton* FFillCountriesButton = nullptr;
};

} // namespace quendra::logbook

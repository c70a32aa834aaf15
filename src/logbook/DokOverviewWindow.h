#pragma once
// "DOK-Übersicht": the DOKs worked and confirmed per band, the callsigns behind each in the
// cell's tool tip and in the list below the table, and the table as CSV for a spreadsheet.

#include "logbook/Dok.h"

#include <QDialog>

class QTableWidget;
class QPlainTextEdit;

namespace quendra::logbook {

class TLogDialogs;

class TDokOverviewWindow : public QDialog
{
    Q_OBJECT

public:
    // dialogs is borrowed and outlives the window.
    TDokOverviewWindow(TLogDialogs& dialogs, QWidget* parent = nullptr);
    // Shows overview: one row per DOK, one column per band, "worked / confirmed" in the cells.
    void Show(TDokOverview overview);
    // "Als CSV speichern...": asks for a file and writes the overview to it atomically.
    void ExportCsvClick();

private:
    void ShowCallsigns(int row, int column);

    TLogDialogs& FDialogs;
    TDokOverview FOverview;
    QTableWidget* FTable = nullptr;
    QPlainTextEdit* FCalls = nullptr;
};

} // namespace quendra::logbook

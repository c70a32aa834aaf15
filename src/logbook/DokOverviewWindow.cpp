#include "logbook/DokOverviewWindow.h"

#include "logbook/LogDialogs.h"

#include "common/AtomicFile.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quendra::logbook {

TDokOverviewWindow::TDokOverviewWindow(TLogDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("DokOverview"));
    setWindowTitle(QStringLiteral("DOK-Übersicht"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Gearbeitet / bestätigt je Band (bestätigt: QSL, "
                                                "LoTW, eQSL oder DCL erhalten)"),
                                 this));
    FTable = new QTableWidget(this);
    FTable->setObjectName(QStringLiteral("DokTable"));
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSortingEnabled(false);
    layout->addWidget(FTable, 1);
    FCalls = new QPlainTextEdit(this);
    FCalls->setObjectName(QStringLiteral("DokCalls"));
    FCalls->setReadOnly(true);
    FCalls->setMaximumHeight(90);
    layout->addWidget(FCalls);
    auto* buttons = new QHBoxLayout;
    auto* csv = new QPushButton(QStringLiteral("Als CSV speichern..."), this);
    csv->setObjectName(QStringLiteral("DokCsvButton"));
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    buttons->addStretch(1);
    buttons->addWidget(csv);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(csv, &QPushButton::clicked, this, &TDokOverviewWindow::ExportCsvClick);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(FTable, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { ShowCallsigns(row, column); });
}

void TDokOverviewWindow::Show(TDokOverview overview)
{
    FOverview = std::move(overview);
    FTable->clear();
    FTable->setRowCount(static_cast<int>(FOverview.Doks.size()));
    FTable->setColumnCount(static_cast<int>(FOverview.Bands.size()));
    FTable->setHorizontalHeaderLabels(FOverview.Bands);
    int row = 0;
    QStringList doks;
    for (const auto& [dok, byBand] : FOverview.Doks) {
        doks << dok;
        for (int c = 0; c < FOverview.Bands.size(); ++c) {
            const auto it = byBand.find(FOverview.Bands[c]);
            if (it == byBand.end())
                continue;
            auto* item = new QTableWidgetItem(QStringLiteral("%1 / %2")
                                                  .arg(it->second.Worked.size())
                                                  .arg(it->second.Confirmed.size()));
            item->setToolTip(it->second.Worked.join(QStringLiteral(", ")));
            FTable->setItem(row, c, item);
        }
        ++row;
    }
    FTable->setVerticalHeaderLabels(doks);
    FCalls->clear();
    show();
    raise();
    activateWindow();
}

void TDokOverviewWindow::ShowCallsigns(int row, int column)
{
    FCalls->clear();
    if (row < 0 || column < 0 || row >= FTable->rowCount() || column >= FOverview.Bands.size())
        return;
    const QString dok = FTable->verticalHeaderItem(row)->text();
    const auto& byBand = FOverview.Doks.at(dok);
    const auto it = byBand.find(FOverview.Bands[column]);
    if (it == byBand.end())
        return;
    FCalls->setPlainText(QStringLiteral("%1 auf %2\ngearbeitet: %3\nbestätigt: %4")
                             .arg(dok, FOverview.Bands[column],
                                  it->second.Worked.join(QStringLiteral(", ")),
                                  it->second.Confirmed.join(QStringLiteral(", "))));
}

void TDokOverviewWindow::ExportCsvClick()
{
    QString fileName = FDialogs.GetSaveFileName(this, QStringLiteral("DOK-Übersicht speichern"),
                                                QStringLiteral("CSV-Datei (*.csv)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".csv");
    try {
        WriteFileAtomically(fileName, DokOverviewCsv(FOverview));
    } catch (const EAtomicWriteError& e) {
        FDialogs.ShowMessage(this, QStringLiteral("Datei %1 kann nicht geschrieben werden: %2")
                                       .arg(fileName, e.Reason()));
    }
}

} // namespace quendra::logbook

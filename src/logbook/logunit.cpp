#include "logbook/logunit.h"

#include "logbook/AdifExport.h"
#include "logbook/BandTable.h"
#include "logbook/DatePickerEdit.h"
#include "logbook/LogNavigator.h"
#include "logbook/RegionalDateTime.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace quendra::logbook {

namespace {

constexpr int kClientWidth = 741;
constexpr int kClientHeight = 525;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kButtonPanelHeight = 41;

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

Tlogform::Tlogform(const QString& folder, std::unique_ptr<TLogDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      FDialogs(dialogs ? std::move(dialogs) : MakeStandardLogDialogs()),
      FFileName(QDir(folder).filePath(QStringLiteral("logbuch.csv"))),
      FClock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("logform"));
    setWindowTitle(QStringLiteral("Simple Log"));
    BuildControls();
    resize(kClientWidth, kClientHeight);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - kClientWidth) / 2,
             area.y() + (area.height() - kClientHeight) / 2);
    }
    FormCreate();
}

Tlogform::~Tlogform()
{
    try {
        FTable.Close();
    } catch (const ELogFileError& e) {
        FDialogs->ShowMessage(nullptr, QString::fromUtf8(e.what()));
    }
}

void Tlogform::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    // The groups keep a small border; the button panel spans the whole width to centre its bar.
    auto* groups = new QVBoxLayout;
    groups->setContentsMargins(6, 6, 6, 0);
    top->addLayout(groups, 1);

    auto* entry = Named(new QGroupBox(QStringLiteral("QSO Logbuch"), this), "GroupBox1");
    auto* fields = new QGridLayout(entry);
    callsignedit = Named(new QLineEdit(QStringLiteral("Rufzeichen"), entry), "callsignedit");
    frequenzedit = Named(new QLineEdit(QStringLiteral("Frequenz"), entry), "frequenzedit");
    timeOnEdit = Named(new QTimeEdit(entry), "timeOnEdit");
    TimeOffEdit = Named(new QTimeEdit(entry), "TimeOffEdit");
    datedit = Named(new TDatePickerEdit(QDate::currentDate(), entry), "datedit");
    modeedit = Named(new QComboBox(entry), "modeedit");
    rstsendedit = Named(new QLineEdit(entry), "rstsendedit");
    rstrcvdedit = Named(new QLineEdit(entry), "rstrcvdedit");
    // The edits show (and so store) what reads back with the user's regional settings.
    for (QTimeEdit* time : {timeOnEdit, TimeOffEdit})
        time->setDisplayFormat(LongTimeFormat());
    datedit->setDisplayFormat(ShortDateFormat());
    modeedit->setEditable(true);
    // A typed mode is logged as text; the list itself stays as it is.
    modeedit->setInsertPolicy(QComboBox::NoInsert);
    modeedit->addItems(
        {QStringLiteral("AM"), QStringLiteral("FM"), QStringLiteral("SSB"), QStringLiteral("CW")});
    modeedit->setCurrentText(QStringLiteral("AM"));
    const std::array<std::pair<const char*, QWidget*>, 8> columns = {{
        {"Rufzeichen", callsignedit},
        {"Frequenz (MHz)", frequenzedit},
        {"Startzeit", timeOnEdit},
        {"Endzeit", TimeOffEdit},
        {"Datum", datedit},
        {"Mode", modeedit},
        {"RST Gesendet", rstsendedit},
        {"RST Empfang", rstrcvdedit},
    }};
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        auto* label = new QLabel(QString::fromLatin1(columns[c].first), entry);
        label->setBuddy(columns[c].second);
        fields->addWidget(label, 0, c);
        fields->addWidget(columns[c].second, 1, c);
    }
    groups->addWidget(entry);

    auto* overview = Named(new QGroupBox(QStringLiteral("Übersicht"), this), "GroupBox2");
    auto* overviewLayout = new QVBoxLayout(overview);
    DBGrid1 = Named(new QTableView(overview), "DBGrid1");
    DBGrid1->setModel(&FTable);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setWordWrap(false);
    QHeaderView* header = DBGrid1->horizontalHeader();
    for (const TLogColumn& column : kLogColumns)
        DBGrid1->setColumnWidth(static_cast<int>(column.Field), column.Width);
    // The grid shows Comment last, the other columns in file order.
    const int comment = static_cast<int>(TLogField::Comment);
    header->moveSection(header->visualIndex(comment), kLogFieldCount - 1);
    overviewLayout->addWidget(DBGrid1, 1);
    DBNavigator1 = new TLogNavigator(FTable, *FDialogs, overview);
    overviewLayout->addWidget(DBNavigator1, 0, Qt::AlignLeft);
    groups->addWidget(overview, 1);

    FButtonPanel = new QWidget(this);
    FButtonPanel->setFixedHeight(kButtonPanelHeight);
    FButtonBar = new QWidget(FButtonPanel);
    struct TBarButton
    {
        const char* Name;
        const char* Caption;
        void (Tlogform::*Handler)();
    };
    // The ADIF import and the complete export stand beside the plain export; LOG and OK keep
    // their places at the right.
    const std::array<TBarButton, 6> buttons = {
        {{"FillCountriesButton", "Länder nachtragen", &Tlogform::FillCountriesClick},
         {"ImportAdifButton", "ADIF importieren...", &Tlogform::ImportAdifClick},
         {"Button2", "Export to ADIF", &Tlogform::Button2Click},
         {"ExportAdif31Button", "ADIF 3.1 (alle Felder)", &Tlogform::ExportAdif31Click},
         {"Button1", "LOG", &Tlogform::Button1Click},
         {"Button3", "OK", &Tlogform::Button3Click}}};
    int x = 0;
    for (const TBarButton& entry : buttons) {
        auto* button =
            Named(new QPushButton(QString::fromUtf8(entry.Caption), FButtonBar), entry.Name);
        const bool added = entry.Handler == &Tlogform::ImportAdifClick ||
                           entry.Handler == &Tlogform::ExportAdif31Click ||
                           entry.Handler == &Tlogform::FillCountriesClick;
        const int width = added ? std::max(kButtonWidth, button->sizeHint().width()) : kButtonWidth;
        button->setGeometry(x, 0, width, kButtonHeight);
        x += width + kButtonGap;
        connect(button, &QPushButton::clicked, this, entry.Handler);
        if (entry.Handler == &Tlogform::FillCountriesClick) {
            FFillCountriesButton = button;
            button->setEnabled(false); // until something knows the countries
        }
    }
    FButtonBar->setGeometry(0, (kButtonPanelHeight - kButtonHeight) / 2, x - kButtonGap,
                            kButtonHeight);
    top->addWidget(FButtonPanel);

    // Selecting a row makes it the current row, and the grid follows the table.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid() || current.row() == FTable.RecNo())
                    return;
                try {
                    FTable.SetRecNo(current.row());
                } catch (const ELogFileError& e) {
                    ShowError(e);
                }
            });
    connect(&FTable, &TLogTable::CurrentChanged, this, &Tlogform::SelectCurrentRow);
    connect(&FTable, &QAbstractItemModel::modelReset, this,
            [this] { SelectCurrentRow(FTable.RecNo()); });
    connect(DBNavigator1, &TLogNavigator::RefreshRequested, this, [this] {
        DBGrid1->viewport()->update();
        SelectCurrentRow(FTable.RecNo());
    });
}

void Tlogform::FormCreate()
{
    try {
        FTable.Open(FFileName);
    } catch (const ELogFileError& e) {
        ShowError(e);
    }
}

void Tlogform::SelectCurrentRow(int row)
{
    if (row < 0 || row >= FTable.rowCount()) {
        DBGrid1->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex cell = FTable.index(row, 0);
    DBGrid1->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    DBGrid1->scrollTo(cell);
}

void Tlogform::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void Tlogform::FormResize()
{
    FButtonBar->move((width() - FButtonBar->width()) / 2, FButtonBar->y());
}

void Tlogform::ShowError(const std::exception& e)
{
    FDialogs->ShowMessage(this, QString::fromUtf8(e.what()));
}

void Tlogform::PostPending()
{
    try {
        FTable.Post();
    } catch (const ELogFileError& e) {
        ShowError(e);
    }
}

void Tlogform::Button1Click()
{
    const QString band = BandFromFrequency(ParseFrequency(frequenzedit->text(), 0));
    PostPending();
    FTable.Insert();
    FTable.SetField(TLogField::CallSign, callsignedit->text());
    FTable.SetField(TLogField::QSODate, datedit->StoredText());
    FTable.SetField(TLogField::TimeOn, timeOnEdit->text());
    FTable.SetField(TLogField::TimeOff, TimeOffEdit->text());
    FTable.SetField(TLogField::Band, band);
    FTable.SetField(TLogField::Freq, frequenzedit->text());
    FTable.SetField(TLogField::Mode, modeedit->currentText());
    FTable.SetField(TLogField::RSTSent, rstsendedit->text());
    FTable.SetField(TLogField::RSTRcvd, rstrcvdedit->text());
    PostPending();
    hide();
}

void Tlogform::Button2Click()
{
    QString fileName = FDialogs->GetSaveFileName(this, QStringLiteral("ADIF Export"),
                                                 QStringLiteral("ADIF Datei (*.adif)"));
    if (fileName.isEmpty())
        return;
    fileName = WithAdifExtension(fileName);
    if (QFile::exists(fileName) &&
        !FDialogs->AskYesNo(this, QStringLiteral("Die Datei existiert bereits. Möchten Sie sie "
                                                 "überschreiben?")))
        return;
    PostPending();
    int position = -1;
    try {
        ExportAdif(fileName, FTable.Rows(), position);
    } catch (const std::runtime_error& e) {
        ShowError(e);
    }
    if (position >= 0)
        FTable.SetRecNo(position);
}

void Tlogform::Button3Click()
{
    hide();
}

void Tlogform::PresetAndShow(const QString& callsign, const std::optional<TRadioPreset>& radio)
{
    callsignedit->setText(callsign);
    PresetAndShow(radio);
}

void Tlogform::PresetAndShow(const std::optional<TRadioPreset>& radio)
{
    timeOnEdit->setTime(FClock().time());
    TimeOffEdit->setTime(FClock().time().addSecs(60));
    datedit->setDate(FClock().date());
    frequenzedit->setText(radio ? radio->Frequency : QStringLiteral("0.0"));
    if (radio && !radio->Mode.isEmpty())
        modeedit->setCurrentText(radio->Mode);
    rstsendedit->setText(QStringLiteral("59"));
    rstrcvdedit->setText(QStringLiteral("59"));
    show();
    raise();
    activateWindow();
}

} // namespace quendra::logbook

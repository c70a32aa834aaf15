#include "logbook/logunit.h"

#include "logbook/AdifExport.h"
#include "logbook/AdifFields.h"
#include "logbook/AdifTerms.h"
#include "logbook/Dok.h"
#include "logbook/DokOverviewWindow.h"
#include "logbook/LogFilter.h"
#include "logbook/QsoEditDialog.h"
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
#include <QValidator>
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

// Callsigns are written in capitals whatever the keyboard says.
class TUpperCaseValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

Tlogform::Tlogform(const QString& folder, std::unique_ptr<TLogDialogs> dialogs, QWidget* parent,
                   bool readInBackground)
    : QWidget(parent, Qt::Window),
      FDialogs(dialogs ? std::move(dialogs) : MakeStandardLogDialogs()),
      FFileName(FileIn(folder)),
      FClock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("logform"));
    setWindowTitle(QStringLiteral("Simple Log"));
    BuildControls();
    // The full entry may need a little more than the classic size: never cut its captions.
    const QSize size = QSize(kClientWidth, kClientHeight).expandedTo(minimumSizeHint());
    resize(size);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - size.width()) / 2,
             area.y() + (area.height() - size.height()) / 2);
    }
    FormCreate(readInBackground);
}

QString Tlogform::FileIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("logbuch.csv"));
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
    fields->setVerticalSpacing(2);
    // The caption as a placeholder, not as text: a LOG right after the start must not log a QSO
    // with the callsign "Rufzeichen".
    callsignedit = Named(new QLineEdit(entry), "callsignedit");
    callsignedit->setPlaceholderText(QStringLiteral("Rufzeichen"));
    callsignedit->setValidator(new TUpperCaseValidator(callsignedit));
    frequenzedit = Named(new QLineEdit(QStringLiteral("Frequenz"), entry), "frequenzedit");
    timeOnEdit = Named(new QTimeEdit(entry), "timeOnEdit");
    TimeOffEdit = Named(new QTimeEdit(entry), "TimeOffEdit");
    datedit = Named(new TDatePickerEdit(QDate::currentDate(), entry), "datedit");
    modeedit = Named(new QComboBox(entry), "modeedit");
    rstsendedit = Named(new QLineEdit(entry), "rstsendedit");
    rstrcvdedit = Named(new QLineEdit(entry), "rstrcvdedit");
    bandedit = Named(new QComboBox(entry), "bandedit");
    submodeedit = Named(new QComboBox(entry), "submodeedit");
    nameedit = Named(new QLineEdit(entry), "nameedit");
    qthedit = Named(new QLineEdit(entry), "qthedit");
    locatoredit = Named(new QLineEdit(entry), "locatoredit");
    dokedit = Named(new QLineEdit(entry), "dokedit");
    poweredit = Named(new QLineEdit(entry), "poweredit");
    commentedit = Named(new QLineEdit(entry), "commentedit");
    qslsentedit = Named(new QComboBox(entry), "qslsentedit");
    qslrcvdedit = Named(new QComboBox(entry), "qslrcvdedit");
    cqzedit = Named(new QLineEdit(entry), "cqzedit");
    ituzedit = Named(new QLineEdit(entry), "ituzedit");
    dxccedit = Named(new QLineEdit(entry), "dxccedit");
    callinfolabel = Named(new QLabel(entry), "callinfolabel");
    dokhintlabel = Named(new QLabel(entry), "dokhintlabel");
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
    for (QComboBox* combo : {bandedit, submodeedit, qslsentedit, qslrcvdedit}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    for (const TBand& band : BandTable)
        bandedit->addItem(QString::fromLatin1(band.Name));
    bandedit->setCurrentText(QString());
    submodeedit->addItems({QString(), QStringLiteral("USB"), QStringLiteral("LSB"),
                           QStringLiteral("FT4"), QStringLiteral("PSK31"), QStringLiteral("JS8")});
    // ADIF's QSL states: yes, no, requested, queued, ignore (and verified when received).
    qslsentedit->addItems({QString(), QStringLiteral("Y"), QStringLiteral("N"),
                           QStringLiteral("R"), QStringLiteral("Q"), QStringLiteral("I")});
    qslrcvdedit->addItems({QString(), QStringLiteral("Y"), QStringLiteral("N"),
                           QStringLiteral("R"), QStringLiteral("I"), QStringLiteral("V")});
    locatoredit->setValidator(new TUpperCaseValidator(locatoredit));
    dokedit->setValidator(new TUpperCaseValidator(dokedit));
    dokhintlabel->setStyleSheet(QStringLiteral("color: #a05000"));
    const std::array<std::pair<const char*, QWidget*>, 24> columns = {{
        {"Rufzeichen", callsignedit},
        {"Frequenz (MHz)", frequenzedit},
        {"Startzeit", timeOnEdit},
        {"Endzeit", TimeOffEdit},
        {"Datum", datedit},
        {"Mode", modeedit},
        {"RST Gesendet", rstsendedit},
        {"RST Empfang", rstrcvdedit},
        {"Name", nameedit},
        {"QTH", qthedit},
        {"Locator", locatoredit},
        {"DOK", dokedit},
        {"Band", bandedit},
        {"Submode", submodeedit},
        {"Leistung (W)", poweredit},
        {"Kommentar", commentedit},
        {"QSL gesendet", qslsentedit},
        {"QSL empfangen", qslrcvdedit},
        {"CQ-Zone", cqzedit},
        {"ITU-Zone", ituzedit},
        {"DXCC", dxccedit},
        {nullptr, nullptr},
        {nullptr, nullptr},
        {nullptr, nullptr},
    }};
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        if (!columns[c].first)
            continue;
        const int row = (c / 8) * 2;
        auto* label = new QLabel(QString::fromUtf8(columns[c].first), entry);
        label->setBuddy(columns[c].second);
        // Eight fields a row share the window's width, whatever their own wishes; a caption
        // keeps the room its text needs.
        QWidget* edit = columns[c].second;
        edit->setSizePolicy(QSizePolicy::Ignored, edit->sizePolicy().verticalPolicy());
        label->setSizePolicy(QSizePolicy::Minimum, label->sizePolicy().verticalPolicy());
        fields->addWidget(label, row, c % 8);
        fields->addWidget(columns[c].second, row + 1, c % 8);
    }
    // The date and the frequency's caption want a little more room than the rest.
    const int stretch[8] = {10, 12, 11, 11, 13, 10, 11, 11};
    for (int c = 0; c < 8; ++c)
        fields->setColumnStretch(c, stretch[c]);
    // Country and status of the call, and the DOK hint, each on a line of its own below the
    // fields: three columns are too narrow for a long country's name with its status.
    for (QLabel* label : {callinfolabel, dokhintlabel})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fields->addWidget(callinfolabel, 6, 0, 1, 8);
    fields->addWidget(dokhintlabel, 7, 0, 1, 8);
    groups->addWidget(entry);

    connect(callsignedit, &QLineEdit::textChanged, this, [this] { CallsignChanged(); });
    connect(frequenzedit, &QLineEdit::textChanged, this, [this] {
        if (!FTyped.contains(bandedit))
            SetAutomatically(bandedit,
                             BandFromFrequency(ParseFrequency(frequenzedit->text(), 0)));
        ShowCallInfo();
    });
    connect(modeedit, &QComboBox::currentTextChanged, this, [this] { ShowCallInfo(); });
    connect(dokedit, &QLineEdit::textChanged, this,
            [this] { dokhintlabel->setText(DokHint(dokedit->text())); });
    // What the user types is theirs: no prefill replaces it until the next QSO.
    for (QLineEdit* edit : {nameedit, qthedit, locatoredit, dokedit, cqzedit, ituzedit, dxccedit})
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { FTyped.insert(edit); });
    connect(bandedit->lineEdit(), &QLineEdit::textEdited, this,
            [this] { FTyped.insert(bandedit); });
    connect(bandedit, &QComboBox::activated, this, [this] { FTyped.insert(bandedit); });

    auto* overview = Named(new QGroupBox(QStringLiteral("Übersicht"), this), "GroupBox2");
    auto* overviewLayout = new QVBoxLayout(overview);
    // Search and filters above the grid.
    auto* filters = new QHBoxLayout;
    searchedit = Named(new QLineEdit(overview), "searchedit");
    searchedit->setPlaceholderText(QStringLiteral("Suche: Rufzeichen oder ein Teil davon"));
    searchedit->setClearButtonEnabled(true);
    bandfilter = Named(new QComboBox(overview), "bandfilter");
    bandfilter->addItem(QStringLiteral("Alle Bänder"), QString());
    for (const TBand& band : BandTable)
        bandfilter->addItem(QString::fromLatin1(band.Name), QString::fromLatin1(band.Name));
    modefilter = Named(new QComboBox(overview), "modefilter");
    modefilter->addItem(QStringLiteral("Alle Modes"), QString());
    for (const char* mode : {"AM", "FM", "SSB", "CW", "FT8", "FT4", "RTTY", "PSK31"})
        modefilter->addItem(QString::fromLatin1(mode), QString::fromLatin1(mode));
    datefromedit = Named(new TDatePickerEdit(QDate::currentDate(), overview), "datefromedit");
    datetoedit = Named(new TDatePickerEdit(QDate::currentDate(), overview), "datetoedit");
    for (TDatePickerEdit* date : {datefromedit, datetoedit}) {
        date->setDisplayFormat(ShortDateFormat());
        date->ClearDate();
    }
    auto* editQso = Named(new QPushButton(QStringLiteral("Bearbeiten..."), overview),
                          "EditQsoButton");
    filters->addWidget(searchedit, 2);
    filters->addWidget(bandfilter);
    filters->addWidget(modefilter);
    filters->addWidget(new QLabel(QStringLiteral("von"), overview));
    filters->addWidget(datefromedit);
    filters->addWidget(new QLabel(QStringLiteral("bis"), overview));
    filters->addWidget(datetoedit);
    filters->addWidget(editQso);
    overviewLayout->addLayout(filters);

    DBGrid1 = Named(new QTableView(overview), "DBGrid1");
    FFilter = new TLogFilter(FTable, this);
    DBGrid1->setModel(FFilter);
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
    // The further fields are the export's business; the entry and the dialog show them.
    DBGrid1->setColumnHidden(static_cast<int>(TLogField::Adif), true);
    // A click on a column's caption sorts by it; until then the log's own order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    DBGrid1->setSortingEnabled(true);
    connect(searchedit, &QLineEdit::textChanged, this, [this](const QString& text) {
        FFilter->SetSearch(text);
        SelectCurrentRow(FTable.RecNo());
    });
    connect(bandfilter, &QComboBox::currentIndexChanged, this, [this] {
        FFilter->SetBand(bandfilter->currentData().toString());
        SelectCurrentRow(FTable.RecNo());
    });
    connect(modefilter, &QComboBox::currentIndexChanged, this, [this] {
        FFilter->SetMode(modefilter->currentData().toString());
        SelectCurrentRow(FTable.RecNo());
    });
    for (TDatePickerEdit* date : {datefromedit, datetoedit})
        connect(date, &QDateEdit::dateChanged, this, [this] {
            FFilter->SetDates(datefromedit->HasDate() ? datefromedit->date() : QDate(),
                              datetoedit->HasDate() ? datetoedit->date() : QDate());
            SelectCurrentRow(FTable.RecNo());
        });
    connect(editQso, &QPushButton::clicked, this, [this] { EditQso(FTable.RecNo()); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        EditQso(FFilter->mapToSource(index).row());
    });
    overviewLayout->addWidget(DBGrid1, 1);
    DBNavigator1 = new TLogNavigator(FTable, *FDialogs, overview);
    auto* below = new QHBoxLayout;
    below->addWidget(DBNavigator1, 0, Qt::AlignLeft);
    below->addStretch(1);
    auto* doks = Named(new QPushButton(QStringLiteral("DOK-Übersicht"), overview),
                       "DokOverviewButton");
    connect(doks, &QPushButton::clicked, this, &Tlogform::DokOverviewClick);
    below->addWidget(doks);
    overviewLayout->addLayout(below);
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
                const int row = FFilter->mapToSource(current).row();
                if (!current.isValid() || row < 0 || row == FTable.RecNo())
                    return;
                try {
                    FTable.SetRecNo(row);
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

void Tlogform::FormCreate(bool readInBackground)
{
    connect(&FTable, &TLogTable::OpenFailed, this,
            [this](const QString& message) { FDialogs->ShowMessage(this, message); });
    if (readInBackground) {
        FTable.OpenInBackground(FFileName);
        return;
    }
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
    const QModelIndex cell = FFilter->mapFromSource(FTable.index(row, 0));
    if (!cell.isValid()) { // filtered out
        DBGrid1->selectionModel()->clearSelection();
        return;
    }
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
    const QString callsign = callsignedit->text().trimmed().toUpper();
    if (callsign.isEmpty()) {
        // No QSO without a partner; the window stays open for the callsign.
        FDialogs->ShowMessage(this, QStringLiteral("Bitte ein Rufzeichen eingeben: ein QSO ohne "
                                                   "Rufzeichen wird nicht geloggt."));
        callsignedit->setFocus();
        return;
    }
    QString band = bandedit->currentText().trimmed();
    if (band.isEmpty())
        band = BandFromFrequency(ParseFrequency(frequenzedit->text(), 0));
    const QString mode = modeedit->currentText().trimmed();
    const QString submode = submodeedit->currentText().trimmed().toUpper();
    TLogRow row;
    const auto set = [&row](TLogField field, const QString& value) {
        row[static_cast<int>(field)] = value;
    };
    set(TLogField::CallSign, callsign);
    set(TLogField::QSODate, datedit->StoredText());
    set(TLogField::TimeOn, timeOnEdit->text());
    set(TLogField::TimeOff, TimeOffEdit->text());
    set(TLogField::Band, band);
    set(TLogField::Freq, frequenzedit->text());
    // The log keeps one mode text: the submode where there is one, filed under its mode again
    // by the export; a mode the submode does not belong to is kept as it was typed.
    set(TLogField::Mode, submode.isEmpty() ? modeedit->currentText() : submode);
    set(TLogField::RSTSent, rstsendedit->text());
    set(TLogField::RSTRcvd, rstrcvdedit->text());
    set(TLogField::Name, nameedit->text().trimmed());
    set(TLogField::QTH, qthedit->text().trimmed());
    set(TLogField::CQZ, cqzedit->text().trimmed());
    set(TLogField::ITUZ, ituzedit->text().trimmed());
    set(TLogField::DXCC, dxccedit->text().trimmed());
    set(TLogField::GridLocator, locatoredit->text().trimmed());
    set(TLogField::Comment, commentedit->text().trimmed());
    set(TLogField::QSLSent, qslsentedit->currentText().trimmed().toUpper());
    set(TLogField::QSLRcvd, qslrcvdedit->currentText().trimmed().toUpper());
    set(TLogField::DOK, NormalDok(dokedit->text()));
    set(TLogField::TxPwr, poweredit->text().trimmed());
    if (!submode.isEmpty() && ParentModeOf(submode).compare(mode, Qt::CaseInsensitive) != 0)
        SetFurtherField(row, QStringLiteral("MODE"), mode);
    for (const auto& [name, value] : FStationFields)
        if (!value.isEmpty())
            SetFurtherField(row, name, value);
    PostPending();
    FTable.Insert();
    for (int i = 0; i < kLogFieldCount; ++i)
        if (!row[i].isEmpty())
            FTable.SetField(static_cast<TLogField>(i), row[i]);
    PostPending();
    // The next QSO starts without this one's station; the callsign stays, as it always did.
    for (QLineEdit* edit : {nameedit, qthedit, locatoredit, dokedit, commentedit, cqzedit,
                            ituzedit, dxccedit})
        edit->clear();
    qslsentedit->setCurrentText(QString());
    qslrcvdedit->setCurrentText(QString());
    submodeedit->setCurrentText(QString());
    FTyped.clear();
    FAutomatic.clear();
    CallsignChanged();
    hide();
}

void Tlogform::EditQso(int row)
{
    FTable.WaitForLoad();
    if (row < 0 || row >= FTable.RecordCount())
        return;
    PostPending();
    if (!FEditDialog) {
        FEditDialog = new TQsoEditDialog(this);
        connect(FEditDialog, &QDialog::accepted, this,
                [this] { SaveEditedQso(FEditDialog->TableRow(), FEditDialog->EditedRow()); });
    }
    FEditDialog->Edit(row, FTable.Rows()[static_cast<std::size_t>(row)]);
    FEditDialog->open();
}

void Tlogform::SaveEditedQso(int row, const TLogRow& edited)
{
    if (row < 0 || row >= FTable.RecordCount())
        return;
    try {
        FTable.SetRecNo(row);
        FTable.Edit();
        // Only what changed: a column left alone keeps the form its QSO came with. The further
        // fields are not the dialog's to change.
        for (int i = 0; i < kLogFieldCount; ++i)
            if (i != static_cast<int>(TLogField::Adif) &&
                edited[i] != FTable.Field(static_cast<TLogField>(i)))
                FTable.SetField(static_cast<TLogField>(i), edited[i]);
        FTable.Post();
    } catch (const ELogFileError& e) {
        ShowError(e);
    }
}

void Tlogform::DokOverviewClick()
{
    FTable.WaitForLoad();
    PostPending();
    if (!FDokOverview)
        FDokOverview = new TDokOverviewWindow(*FDialogs, this);
    FDokOverview->Show(MakeDokOverview(FTable.Rows()));
}

void Tlogform::SetStationField(const QString& adifName, const QString& value)
{
    FStationFields[adifName] = value;
}

void Tlogform::SetAutomatically(QWidget* widget, const QString& value)
{
    FAutomatic.insert(widget);
    // A text put in for the user shows from its start (a long one would show its end).
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
        edit->setCursorPosition(0);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setCurrentText(value);
        if (combo->lineEdit())
            combo->lineEdit()->setCursorPosition(0);
    }
}

void Tlogform::CallsignChanged()
{
    FTable.WaitForLoad();
    std::optional<TKnownStation> known = KnownStation(FTable.Rows(), callsignedit->text());
    // The station list says what earlier QSOs did not.
    if (FStationSource && !callsignedit->text().trimmed().isEmpty() &&
        (!known || known->Name.isEmpty() || known->QTH.isEmpty() || known->Locator.isEmpty())) {
        if (const std::optional<TKnownStation> listed =
                FStationSource(callsignedit->text().trimmed().toUpper())) {
            if (!known)
                known = TKnownStation();
            for (auto [mine, theirs] : {std::pair{&known->Name, &listed->Name},
                                        {&known->QTH, &listed->QTH},
                                        {&known->Locator, &listed->Locator}})
                if (mine->isEmpty())
                    *mine = *theirs;
        }
    }
    const std::pair<QLineEdit*, QString> prefill[] = {
        {nameedit, known ? known->Name : QString()},
        {qthedit, known ? known->QTH : QString()},
        {locatoredit, known ? known->Locator : QString()},
        {dokedit, known ? known->Dok : QString()},
    };
    // Only fields the user left alone: empty ones, or those a prefill filled before.
    for (const auto& [edit, value] : prefill)
        if (!FTyped.contains(edit) && (edit->text().isEmpty() || FAutomatic.contains(edit)))
            SetAutomatically(edit, value);
    ShowCallInfo();
}

void Tlogform::ShowCallInfo()
{
    const QString call = callsignedit->text().trimmed();
    std::optional<TCallInfo> info;
    if (FCallInfoSource && !call.isEmpty())
        info = FCallInfoSource(call.toUpper(), bandedit->currentText(), modeedit->currentText());
    const std::pair<QLineEdit*, QString> country[] = {
        {cqzedit, info ? info->Cqz : QString()},
        {ituzedit, info ? info->Ituz : QString()},
        {dxccedit, info ? info->Dxcc : QString()},
    };
    for (const auto& [edit, value] : country)
        if (!FTyped.contains(edit) && (edit->text().isEmpty() || FAutomatic.contains(edit)))
            SetAutomatically(edit, value);
    if (!info) {
        callinfolabel->clear();
        return;
    }
    QStringList parts;
    for (const QString& part : {info->EntityName, info->Continent, info->Status})
        if (!part.isEmpty())
            parts << part;
    callinfolabel->setText(parts.join(QStringLiteral(" · ")));
}

void Tlogform::Button2Click()
{
    FTable.WaitForLoad();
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
    callsignedit->setText(callsign.toUpper());
    PresetAndShow(radio);
}

void Tlogform::PresetAndShow(const std::optional<TRadioPreset>& radio)
{
    FTable.WaitForLoad();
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

/*
 * Builds the dock's widgets and ties them to the borrowed client and model. The filter widgets
 * hold the filter: it is loaded into them once, and each later change is read back from all of
 * them, given to the model and saved. The selection is remembered by spot id, not by row, so that
 * it survives each reset of the model. Received lines other than spots, sent lines and the dock's
 * own messages all end in the console through Note, which must therefore not be called before the
 * constructor has made the console.
 */
#include "cluster/ClusterDock.h"

#include "cluster/ClusterClient.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quendra::cluster {

namespace {

// The console keeps the node's latest lines only.
constexpr int kConsoleLines = 500;

// Enter on the list works the current spot, as a click does.
class TEnterFilter final : public QObject
{
public:
    TEnterFilter(QObject* Parent, std::function<void()> OnEnter)
        : QObject(Parent), FOnEnter(std::move(OnEnter))
    {
    }

protected:
    // Sees the list's key presses before the list does. Return and the keypad's Enter are
    // different keys in Qt, hence the two tests; modifiers are not looked at.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FOnEnter();
                // True ends the event here, so the table does not handle the key a second time.
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> FOnEnter;
};

// The line as the console shows it: a WWV report from W0MU with the text "SFI=67" becomes "WWV
// W0MU: SFI=67". Spots give an empty string, as the list shows them.
QString ConsoleText(const TClusterLine& Line)
{
    switch (Line.Kind) {
    case TLineKind::lkWwv:
        // Both values go in with one call of arg, so a "%1" or "%2" inside the node's own text
        // stays as it was received.
        return QStringLiteral("WWV %1: %2").arg(Line.From, Line.Text);
    case TLineKind::lkWcy:
        return QStringLiteral("WCY %1: %2").arg(Line.From, Line.Text);
    case TLineKind::lkAnnouncement:
        return QStringLiteral("%1: %2").arg(Line.From, Line.Text);
    case TLineKind::lkListing:
    case TLineKind::lkOther:
        return Line.Text;
    case TLineKind::lkSpot:
        break;
    }
    return {};
}

} // namespace

// The order of the steps matters: the filters reach the model before the view is attached, and the
// view must have its model before anything is connected to its selection model.
TClusterDock::TClusterDock(TClusterClient& Client, TSpotListModel& Model, TXmlFileStorage* Storage,
                           QWidget* Parent)
    : QDockWidget(QStringLiteral("DX-Cluster"), Parent), FClient(Client), FModel(Model),
      FStorage(Storage)
{
    setObjectName(QStringLiteral("ClusterDock"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);

    // StatusChanged reports only later changes, so a status the client already has is fetched
    // here.
    FStatus = new QLabel(
        Client.Status().isEmpty() ? QStringLiteral("Nicht verbunden") : Client.Status(), body);
    FStatus->setObjectName(QStringLiteral("ClusterStatus"));
    FStatus->setWordWrap(true);
    // Without this the label could take a status containing tags for rich text and format it.
    FStatus->setTextFormat(Qt::PlainText);
    // Two lines whatever it says, so that the list below does not jump as the status changes.
    FStatus->setFixedHeight(FStatus->fontMetrics().lineSpacing() * 2 + 2);
    FStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(FStatus, 1);
    layout->addLayout(statusRow);

    auto* filters = new QWidget(body);
    BuildFilters(*filters);
    layout->addWidget(filters);

    FSpots = new QTableView(body);
    FSpots->setObjectName(QStringLiteral("ClusterSpots"));
    FSpots->setModel(&Model);
    FSpots->setSelectionBehavior(QAbstractItemView::SelectRows);
    FSpots->setSelectionMode(QAbstractItemView::SingleSelection);
    FSpots->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FSpots->setWordWrap(false);
    FSpots->verticalHeader()->hide();
    // Fixed sizes: a list taken anew every frame must not be measured row by row.
    FSpots->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FSpots->verticalHeader()->setDefaultSectionSize(FSpots->fontMetrics().height() + 4);
    // Column and field widths are counted in digits of the current font, so they grow with it:
    // with a digit 7 pixels wide the time column gets 49.
    const int digit = FSpots->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    QHeaderView* header = FSpots->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(TSpotListModel::colTime, digit * 7);
    header->resizeSection(TSpotListModel::colFrequency, digit * 11);
    header->resizeSection(TSpotListModel::colCall, digit * 12);
    header->resizeSection(TSpotListModel::colEntity, digit * 14);
    header->resizeSection(TSpotListModel::colComment, digit * 26);
    header->setStretchLastSection(true);
    layout->addWidget(FSpots, 1);
    connect(FSpots, &QTableView::clicked, this,
            [this](const QModelIndex& Index) { Activate(Index.row()); });
    // The filter is a child of the table and goes with it. Enter takes the current row at the time
    // of the key press, which may be none in an empty list.
    FSpots->installEventFilter(new TEnterFilter(FSpots, [this] {
        if (FSpots->currentIndex().isValid())
            Activate(FSpots->currentIndex().row());
    }));
    // Must stay after setModel, which gives the view a new selection model; a connection to an
    // earlier one would hear nothing. Mouse, arrow keys and SelectSpot all arrive here.
    connect(FSpots->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) {
                // The reset handler below is only putting the known spot back, so there is no
                // change to announce.
                if (FRestoring)
                    return;
                // The row is checked against the model's count before it is used; without a usable
                // row the id is 0, meaning none.
                const std::uint64_t id = Current.isValid() && Current.row() < FModel.VisibleCount()
                                             ? FModel.Visible(Current.row()).Id
                                             : 0;
                // Ids are compared, not rows: the same spot at another row is no new selection.
                if (id != FSelected) {
                    FSelected = id;
                    emit SelectionChanged(id);
                }
            });
    // The list is taken anew with each batch: the selected spot stays selected.
    connect(&Model, &QAbstractItemModel::modelReset, this, [this] {
        // The spot may now stand at another row, or at none if it is no longer shown.
        const int row = FModel.RowOf(FSelected);
        if (row < 0) {
            // Announced once: with FSelected already 0, further resets stay silent.
            if (FSelected) {
                FSelected = 0;
                emit SelectionChanged(0);
            }
            return;
        }
        // Set around this one call, so that currentRowChanged, which is delivered within it, does
        // nothing. It must be cleared again at once, or the user's own selections would go
        // unnoticed.
        FRestoring = true;
        FSpots->selectionModel()->setCurrentIndex(
            FModel.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FRestoring = false;
    });

    FConsole = new QPlainTextEdit(body);
    FConsole->setObjectName(QStringLiteral("ClusterConsole"));
    FConsole->setReadOnly(true);
    FConsole->setMaximumBlockCount(kConsoleLines);
    FConsole->setLineWrapMode(QPlainTextEdit::NoWrap);
    FConsole->setMaximumHeight(FConsole->fontMetrics().height() * 7);
    layout->addWidget(FConsole);

    auto* commandRow = new QHBoxLayout;
    FCommand = new QLineEdit(body);
    FCommand->setObjectName(QStringLiteral("ClusterCommand"));
    FCommand->setPlaceholderText(QStringLiteral("Befehl an den Knoten, z. B. sh/dx 20"));
    auto* send = new QPushButton(QStringLiteral("Senden"), body);
    send->setObjectName(QStringLiteral("ClusterSendCommand"));
    commandRow->addWidget(FCommand, 1);
    commandRow->addWidget(send);
    layout->addLayout(commandRow);
    connect(FCommand, &QLineEdit::returnPressed, this, &TClusterDock::SendCommand);
    connect(send, &QPushButton::clicked, this, &TClusterDock::SendCommand);

    // Two lines, so that the dock stays narrow beside the map.
    auto* spotRow = new QGridLayout;
    FSpotFrequency = new QLineEdit(body);
    FSpotFrequency->setObjectName(QStringLiteral("ClusterSpotFrequency"));
    FSpotFrequency->setPlaceholderText(QStringLiteral("kHz"));
    FSpotFrequency->setMaximumWidth(digit * 12);
    FSpotCall = new QLineEdit(body);
    FSpotCall->setObjectName(QStringLiteral("ClusterSpotCall"));
    FSpotCall->setPlaceholderText(QStringLiteral("Rufzeichen"));
    FSpotCall->setMaximumWidth(digit * 14);
    FSpotComment = new QLineEdit(body);
    FSpotComment->setObjectName(QStringLiteral("ClusterSpotComment"));
    FSpotComment->setPlaceholderText(QStringLiteral("Kommentar"));
    FSpotComment->setMaxLength(30);
    auto* turn = new QPushButton(QStringLiteral("Antenne drehen"), body);
    turn->setObjectName(QStringLiteral("ClusterTurnAntenna"));
    turn->setToolTip(QStringLiteral("Die Antenne zur Station des gewählten Spots drehen"));
    // The row is looked up from the id at the time of the click, since the list may have been
    // rebuilt since the spot was selected. With no spot found, the console says so and no request
    // goes out.
    connect(turn, &QPushButton::clicked, this, [this] {
        const int row = FModel.RowOf(FSelected);
        if (row >= 0)
            emit TurnRequested(FModel.Visible(row));
        else
            Note(QStringLiteral("Kein Spot gewählt: wohin soll die Antenne zeigen?"));
    });
    statusRow->addWidget(turn);
    auto* sendSpot = new QPushButton(QStringLiteral("Spot senden"), body);
    sendSpot->setObjectName(QStringLiteral("ClusterSendSpot"));
    spotRow->addWidget(FSpotFrequency, 0, 0);
    spotRow->addWidget(FSpotCall, 0, 1);
    spotRow->addWidget(FSpotComment, 1, 0, 1, 2);
    spotRow->addWidget(sendSpot, 1, 2);
    // Keeps room for about six digits in each field, however narrow the dock is made.
    for (QLineEdit* edit : {FCommand, FSpotFrequency, FSpotCall, FSpotComment})
        edit->setMinimumWidth(digit * 6);
    layout->addLayout(spotRow);
    connect(sendSpot, &QPushButton::clicked, this, &TClusterDock::SendOwnSpot);
    // Return sends the spot from the comment field; the frequency and call fields have no such
    // connection.
    connect(FSpotComment, &QLineEdit::returnPressed, this, &TClusterDock::SendOwnSpot);

    setWidget(body);

    connect(&Client, &TClusterClient::StatusChanged, FStatus, &QLabel::setText);
    connect(&Client, &TClusterClient::LinesReceived, this, &TClusterDock::ShowLines);
    // The echo of what went out, marked "> " to tell it from the node's lines. SendCommand and
    // SendOwnSpot rely on it and write nothing to the console on success.
    connect(&Client, &TClusterClient::LineSent, this,
            [this](const QString& Line) { Note(QStringLiteral("> ") + Line); });
}

// Creates the filter widgets from the stored filter and hands that filter to the model. Each
// widget gets its state before its signal is connected; the other way round, FilterChanged would
// run while some of the widgets it reads do not exist yet.
void TClusterDock::BuildFilters(QWidget& Row)
{
    // The model's own filter is the fallback: it stays in place without a storage, and also when
    // Load throws, as the assignment then never happens.
    TSpotFilter filter = FModel.Filter();
    if (FStorage) {
        try {
            filter = TSpotFilter::Load(*FStorage);
        } catch (const ESettingsError&) {
            // An unreadable settings file keeps every spot shown; the window says why elsewhere.
        }
    }
    auto* layout = new QHBoxLayout(&Row);
    layout->setContentsMargins(0, 0, 0, 0);

    FBands = new QToolButton(&Row);
    FBands->setObjectName(QStringLiteral("ClusterBands"));
    FBands->setPopupMode(QToolButton::InstantPopup);
    auto* bands = new QMenu(FBands);
    QAction* all = bands->addAction(QStringLiteral("Alle Bänder"));
    bands->addSeparator();
    for (const QString& band : BandNames()) {
        // The action's text doubles as the key of the band: FilterChanged puts it into the filter
        // as it stands, so it must remain exactly the name from BandNames.
        QAction* action = bands->addAction(band);
        action->setCheckable(true);
        action->setChecked(filter.Bands.contains(band));
        connect(action, &QAction::toggled, this, &TClusterDock::FilterChanged);
    }
    // Unchecks the bands rather than checking them all, as an empty set stands for every band.
    // Signals are blocked meanwhile and FilterChanged is called once at the end: with three bands
    // checked, the filter is set and saved once, not three times.
    connect(all, &QAction::triggered, this, [this, bands] {
        for (QAction* action : bands->actions()) {
            const QSignalBlocker block(action);
            action->setChecked(false);
        }
        FilterChanged();
    });
    FBands->setMenu(bands);
    layout->addWidget(FBands);

    FCW = new QCheckBox(QStringLiteral("CW"), &Row);
    FCW->setObjectName(QStringLiteral("ClusterCW"));
    FSSB = new QCheckBox(QStringLiteral("SSB"), &Row);
    FSSB->setObjectName(QStringLiteral("ClusterSSB"));
    FDigital = new QCheckBox(QStringLiteral("Digital"), &Row);
    FDigital->setObjectName(QStringLiteral("ClusterDigital"));
    FCW->setChecked(filter.CW);
    FSSB->setChecked(filter.SSB);
    FDigital->setChecked(filter.Digital);
    for (QCheckBox* box : {FCW, FSSB, FDigital}) {
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &TClusterDock::FilterChanged);
    }

    FStatusFilter = new QToolButton(&Row);
    FStatusFilter->setObjectName(QStringLiteral("ClusterStatusFilter"));
    FStatusFilter->setText(QStringLiteral("Status"));
    FStatusFilter->setPopupMode(QToolButton::InstantPopup);
    auto* status = new QMenu(FStatusFilter);
    const std::pair<TSpotStatus, bool> choices[] = {{TSpotStatus::ssNewEntity, filter.NewEntity},
                                                    {TSpotStatus::ssNewBand, filter.NewBand},
                                                    {TSpotStatus::ssNewMode, filter.NewMode},
                                                    {TSpotStatus::ssWorked, filter.Worked}};
    for (const auto& [value, checked] : choices) {
        QAction* action = status->addAction(StatusName(value));
        action->setCheckable(true);
        action->setChecked(checked);
        // The status travels with the action as a number, so FilterChanged does not depend on the
        // text shown.
        action->setData(int(value));
        connect(action, &QAction::toggled, this, &TClusterDock::FilterChanged);
    }
    FStatusFilter->setMenu(status);
    layout->addWidget(FStatusFilter);
    layout->addStretch(1);

    // Needed even if nothing was loaded or clicked: the connected signals report later changes
    // only.
    FModel.SetFilter(filter);
    FBands->setText(filter.Bands.isEmpty() ? QStringLiteral("Bänder: alle")
                                           : QStringLiteral("Bänder: %1").arg(filter.Bands.size()));
}

// Builds a fresh filter from the widgets and does not start from the model's current one. A field
// of TSpotFilter without a widget here would thus fall back to its default with the first click,
// so a new field needs its line both here and in BuildFilters.
void TClusterDock::FilterChanged()
{
    TSpotFilter filter;
    // The test for checkable leaves out "Alle Bänder" and the separator, which are actions of the
    // same menu.
    for (QAction* action : FBands->menu()->actions())
        if (action->isCheckable() && action->isChecked())
            filter.Bands.insert(action->text());
    filter.CW = FCW->isChecked();
    filter.SSB = FSSB->isChecked();
    filter.Digital = FDigital->isChecked();
    for (QAction* action : FStatusFilter->menu()->actions()) {
        switch (TSpotStatus(action->data().toInt())) {
        case TSpotStatus::ssNewEntity:
            filter.NewEntity = action->isChecked();
            break;
        case TSpotStatus::ssNewBand:
            filter.NewBand = action->isChecked();
            break;
        case TSpotStatus::ssNewMode:
            filter.NewMode = action->isChecked();
            break;
        case TSpotStatus::ssWorked:
            filter.Worked = action->isChecked();
            break;
        // The menu offers no entry for this status, so there is nothing to take over.
        case TSpotStatus::ssUnknown:
            break;
        }
    }
    FBands->setText(filter.Bands.isEmpty() ? QStringLiteral("Bänder: alle")
                                           : QStringLiteral("Bänder: %1").arg(filter.Bands.size()));
    // The model comes first: if saving fails, the filter still applies to this run and the console
    // shows the reason.
    FModel.SetFilter(filter);
    if (FStorage) {
        try {
            filter.Save(*FStorage);
        } catch (const ESettingsError& e) {
            Note(QString::fromUtf8(e.what()));
        }
    }
}

// Goes through the selection model with FRestoring unset, so a change of spot is announced by
// SelectionChanged just as if the user had moved in the list. SpotActivated is not emitted, as
// that takes a click or Enter.
bool TClusterDock::SelectSpot(std::uint64_t Id)
{
    const int row = FModel.RowOf(Id);
    if (row < 0)
        return false;
    FSpots->selectionModel()->setCurrentIndex(
        FModel.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FSpots->scrollTo(FModel.index(row, 0));
    return true;
}

void TClusterDock::Activate(int Row)
{
    // Click and Enter both end here; a row outside the visible spots, such as the -1 of an invalid
    // index, is ignored.
    if (Row >= 0 && Row < FModel.VisibleCount())
        emit SpotActivated(FModel.Visible(Row));
}

void TClusterDock::SendCommand()
{
    const QString command = FCommand->text().trimmed();
    if (command.isEmpty())
        return;
    // A command that could not be sent stays in the field, so it can be sent again once connected.
    if (!FClient.SendLine(command)) {
        Note(QStringLiteral("Nicht verbunden: \"%1\" nicht gesendet").arg(command));
        return;
    }
    FCommand->clear();
}

void TClusterDock::SendOwnSpot()
{
    bool ok = false;
    // Takes a decimal comma or point whatever the system's language: "14025,5" becomes "14025.5"
    // and reads as 14025.5 kHz. With two separators, as in "14.025,5", the conversion fails and ok
    // is false.
    const double khz = QLocale::c().toDouble(
        FSpotFrequency->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    const QString call = FSpotCall->text().trimmed().toUpper();
    if (!ok || khz <= 0 || call.isEmpty()) {
        Note(QStringLiteral("Für einen Spot braucht es die Frequenz in kHz und ein Rufzeichen"));
        return;
    }
    // Asked before sending, so that a refusal by SendSpot below can be reported as an invalid
    // callsign and not as a missing connection.
    if (!FClient.Connected()) {
        Note(QStringLiteral("Nicht verbunden: Spot nicht gesendet"));
        return;
    }
    if (!FClient.SendSpot(khz, call, FSpotComment->text())) {
        Note(QStringLiteral("\"%1\" ist kein gültiges Rufzeichen").arg(call));
        return;
    }
    // The frequency stays for the next spot. On the failures above nothing is cleared, so the
    // input can be corrected.
    FSpotCall->clear();
    FSpotComment->clear();
}

// Writes a batch to the console in one go. Spots are left out because the list takes them from the
// same signal, and lines without visible text are dropped.
void TClusterDock::ShowLines(const std::vector<TClusterLine>& Lines)
{
    QStringList texts;
    for (const TClusterLine& line : Lines)
        if (line.Kind != TLineKind::lkSpot)
            if (const QString text = ConsoleText(line); !text.trimmed().isEmpty())
                texts << text;
    if (!texts.isEmpty())
        Note(texts.join(QLatin1Char('\n')));
}

void TClusterDock::Note(const QString& Text)
{
    // Appended as plain text, so markup in a node's line shows as typed. Each line break starts a
    // new block, so a joined batch counts line by line towards kConsoleLines.
    FConsole->appendPlainText(Text);
}

} // namespace quendra::cluster

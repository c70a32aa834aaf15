#include "wsjtx/WsjtxPanel.h"

#include "wsjtx/WsjtxController.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace quendra::wsjtx {

namespace {

// Draws a cell as text on its background and nothing else: the style's full item painting
// costs several times as much, and a busy band repaints the whole table every period.
class TDecodeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override
    {
        const bool selected = Option.state & QStyle::State_Selected;
        const QVariant background = Index.data(Qt::BackgroundRole);
        if (selected)
            Painter->fillRect(Option.rect, Option.palette.highlight());
        else if (background.isValid())
            Painter->fillRect(Option.rect, background.value<QColor>());
        // Bold as the model says, in the font the table paints with.
        const bool bold = Index.data(Qt::FontRole).value<QFont>().bold();
        const QFont plain = Painter->font();
        if (bold) {
            QFont font = plain;
            font.setBold(true);
            Painter->setFont(font);
        }
        Painter->setPen(selected ? Option.palette.color(QPalette::HighlightedText)
                                 : Option.palette.color(QPalette::Text));
        const QVariant alignment = Index.data(Qt::TextAlignmentRole);
        const int flags = alignment.isValid() ? alignment.toInt()
                                              : int(Qt::AlignLeft | Qt::AlignVCenter);
        // The rectangle clips what is too long.
        Painter->drawText(Option.rect.adjusted(3, 0, -3, 0), flags | Qt::TextSingleLine,
                          Index.data().toString());
        if (bold)
            Painter->setFont(plain);
    }
};

} // namespace

TWsjtxPanel::TWsjtxPanel(TWsjtxController& Controller, QWidget* Parent)
    : QWidget(Parent), FController(Controller)
{
    setObjectName(QStringLiteral("wsjtxPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("wsjtxStatus"));
    // One line whatever it says: the dock's size must not follow the text (the whole text is
    // its tool tip).
    FStatus->setTextFormat(Qt::PlainText);
    FStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(FStatus);

    FTable = new QTableView(this);
    FTable->setObjectName(QStringLiteral("wsjtxDecodes"));
    FTable->setModel(&Controller.Decodes());
    FTable->setItemDelegate(new TDecodeDelegate(FTable));
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setWordWrap(false);
    FTable->verticalHeader()->hide();
    FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FTable->horizontalHeader()->setStretchLastSection(true);
    FitColumns();
    layout->addWidget(FTable, 1);
    connect(FTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { FController.Reply(index.row()); });

    FHighlight = new QCheckBox(QStringLiteral("Neue Länder in WSJT-X markieren"), this);
    FHighlight->setObjectName(QStringLiteral("wsjtxHighlight"));
    FHighlight->setChecked(Controller.Settings().HighlightNew);
    layout->addWidget(FHighlight);
    connect(FHighlight, &QCheckBox::toggled, this, [this](bool on) {
        FController.SetHighlightNew(on);
        emit HighlightNewChanged(on);
    });

    // Where to listen: WSJT-X's "UDP Server" setting, or a multicast group shared with other
    // programs.
    auto* where = new QGridLayout;
    where->setContentsMargins(0, 0, 0, 0);
    FAddress = new QLineEdit(this);
    FAddress->setObjectName(QStringLiteral("wsjtxAddress"));
    FPort = new QSpinBox(this);
    FPort->setObjectName(QStringLiteral("wsjtxPort"));
    FPort->setRange(1, 65535);
    FGroup = new QLineEdit(this);
    FGroup->setObjectName(QStringLiteral("wsjtxGroup"));
    FGroup->setPlaceholderText(QStringLiteral("keine"));
    FApply = new QPushButton(QStringLiteral("Übernehmen"), this);
    FApply->setObjectName(QStringLiteral("wsjtxApply"));
    where->addWidget(new QLabel(QStringLiteral("Adresse"), this), 0, 0);
    where->addWidget(FAddress, 0, 1);
    where->addWidget(new QLabel(QStringLiteral("Port"), this), 0, 2);
    where->addWidget(FPort, 0, 3);
    where->addWidget(new QLabel(QStringLiteral("Multicast-Gruppe"), this), 1, 0);
    where->addWidget(FGroup, 1, 1);
    where->addWidget(FApply, 1, 2, 1, 2);
    where->setColumnStretch(1, 1);
    layout->addLayout(where);
    const TWsjtxSettings& settings = Controller.Settings();
    FAddress->setText(settings.Address);
    FPort->setValue(settings.Port > 0 ? settings.Port : 2237);
    FGroup->setText(settings.MulticastGroup);
    connect(FApply, &QPushButton::clicked, this, &TWsjtxPanel::ApplyClick);

    connect(&Controller, &TWsjtxController::StatusChanged, this, &TWsjtxPanel::UpdateStatus);
    UpdateStatus();
}

void TWsjtxPanel::FitColumns()
{
    // The style may give the table a font of its own when it is shown: measure the one it
    // paints with. Fixed row heights: a period of decodes is laid out without measuring rows.
    FTable->ensurePolished();
    const QFontMetrics plain(FTable->font());
    FTable->verticalHeader()->setDefaultSectionSize(plain.height() + 4);
    // Wide enough for the longest text of each column in bold, as CQ calls are shown.
    QFont bold = FTable->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const char* samples[] = {"000000", "-24", "-0,0", "0000", "CQ DX 3DA0XYZ/P KG30",
                             "Neue Betriebsart"};
    for (int column = 0; column < TDecodeModel::dcCount; ++column)
        FTable->setColumnWidth(column,
                               metrics.horizontalAdvance(QString::fromLatin1(samples[column])) + 10);
}

void TWsjtxPanel::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (!FFitted) {
        FFitted = true;
        FitColumns();
    }
}

void TWsjtxPanel::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        FitColumns();
}

QSize TWsjtxPanel::sizeHint() const
{
    // A fixed width: the window's layout must not depend on the fonts the dock measures (the
    // table scrolls where its columns are wider).
    return QSize(440, 400);
}

void TWsjtxPanel::ApplyClick()
{
    TWsjtxSettings settings = FController.Settings();
    const QHostAddress address(FAddress->text().trimmed());
    const QString groupText = FGroup->text().trimmed();
    const QHostAddress group(groupText);
    if (address.isNull()) {
        FRefused = QStringLiteral("Keine IP-Adresse: %1").arg(FAddress->text().trimmed());
    } else if (!groupText.isEmpty() &&
               (!group.isMulticast() || group.protocol() != QAbstractSocket::IPv4Protocol)) {
        FRefused = QStringLiteral("Keine IPv4-Multicast-Gruppe: %1").arg(groupText);
    } else {
        FRefused.clear();
        settings.Address = address.toString();
        settings.Port = FPort->value();
        settings.MulticastGroup = groupText.isEmpty() ? QString() : group.toString();
        settings.Enabled = true;
        FController.Start(settings);
        emit ListeningChanged();
        return; // the controller's StatusChanged shows the new state
    }
    UpdateStatus();
}

void TWsjtxPanel::UpdateStatus()
{
    if (!FRefused.isEmpty()) {
        FStatus->setText(FRefused);
        FStatus->setToolTip(FRefused);
        FRefused.clear(); // said once; the next change of state shows the state again
        return;
    }
    const TWsjtxSettings& settings = FController.Settings();
    if (!FAddress->hasFocus() && !FGroup->hasFocus() && !FPort->hasFocus()) {
        FAddress->setText(settings.Address);
        if (settings.Port > 0)
            FPort->setValue(settings.Port);
        FGroup->setText(settings.MulticastGroup);
    }
    FStatus->setText(FController.StatusText());
    FStatus->setToolTip(FStatus->text());
    if (FHighlight->isChecked() != FController.Settings().HighlightNew) {
        const QSignalBlocker block(FHighlight);
        FHighlight->setChecked(FController.Settings().HighlightNew);
    }
}

} // namespace quendra::wsjtx

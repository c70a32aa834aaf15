#include "wsjtx/WsjtxPanel.h"

#include "wsjtx/WsjtxController.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QFontMetrics>
#include <QLabel>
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

void TWsjtxPanel::UpdateStatus()
{
    FStatus->setText(FController.StatusText());
    FStatus->setToolTip(FStatus->text());
    if (FHighlight->isChecked() != FController.Settings().HighlightNew) {
        const QSignalBlocker block(FHighlight);
        FHighlight->setChecked(FController.Settings().HighlightNew);
    }
}

} // namespace quendra::wsjtx

#include "wsjtx/WsjtxPanel.h"

#include "wsjtx/WsjtxController.h"

#include <QCheckBox>
#include <QHeaderView>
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
        const QVariant font = Index.data(Qt::FontRole);
        const QFont plain = Painter->font();
        if (font.isValid())
            Painter->setFont(font.value<QFont>());
        Painter->setPen(selected ? Option.palette.color(QPalette::HighlightedText)
                                 : Option.palette.color(QPalette::Text));
        const QVariant alignment = Index.data(Qt::TextAlignmentRole);
        const int flags = alignment.isValid() ? alignment.toInt()
                                              : int(Qt::AlignLeft | Qt::AlignVCenter);
        // The rectangle clips what is too long.
        Painter->drawText(Option.rect.adjusted(3, 0, -3, 0), flags | Qt::TextSingleLine,
                          Index.data().toString());
        if (font.isValid())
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
    FStatus->setWordWrap(true);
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
    // Fixed row heights: a period of decodes is laid out without measuring each row.
    FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
    FTable->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {60, 36, 40, 48, 200, 110};
    for (int column = 0; column < TDecodeModel::dcCount; ++column)
        FTable->setColumnWidth(column, widths[column]);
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

void TWsjtxPanel::UpdateStatus()
{
    FStatus->setText(FController.StatusText());
    if (FHighlight->isChecked() != FController.Settings().HighlightNew) {
        const QSignalBlocker block(FHighlight);
        FHighlight->setChecked(FController.Settings().HighlightNew);
    }
}

} // namespace quendra::wsjtx

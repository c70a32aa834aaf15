#include "app/ReadoutLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace quendra {

TReadoutLabel::TReadoutLabel(const QString& Text, QWidget* Parent) : QWidget(Parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FHeight = fontMetrics().height();
    SetText(Text);
}

void TReadoutLabel::SetText(QStringView Text)
{
    const int length = int(std::min<qsizetype>(Text.size(), kCapacity));
    if (length == FLength && std::equal(FText, FText + length, Text.utf16()))
        return;
    std::copy(Text.utf16(), Text.utf16() + length, FText);
    FLength = length;
    update();
}

QSize TReadoutLabel::sizeHint() const
{
    return {10, FHeight};
}

void TReadoutLabel::changeEvent(QEvent* Event)
{
    // Only a new font changes the size; the text never does.
    if (Event->type() == QEvent::FontChange) {
        FHeight = fontMetrics().height();
        updateGeometry();
    }
    QWidget::changeEvent(Event);
}

void TReadoutLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromRawData(reinterpret_cast<const QChar*>(FText), FLength));
}

} // namespace quendra

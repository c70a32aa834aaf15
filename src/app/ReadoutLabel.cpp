#include "app/ReadoutLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace quendra {

TReadoutLabel::TReadoutLabel(const QString& Text, QWidget* Parent, int Lines)
    : QWidget(Parent), FLines(std::max(Lines, 1))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // It paints all of itself: what lies behind it need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FHeight = fontMetrics().lineSpacing() * FLines;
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
        FHeight = fontMetrics().lineSpacing() * FLines;
        updateGeometry();
    }
    QWidget::changeEvent(Event);
}

void TReadoutLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromRawData(reinterpret_cast<const QChar*>(FText), FLength));
}

} // namespace quendra

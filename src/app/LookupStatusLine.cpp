#include "app/LookupStatusLine.h"

#include "lookup/LookupController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quendra {

namespace {

// The seconds so far are counted on screen; half a second keeps the count from lagging.
constexpr int kTickMs = 500;
constexpr int kNoticeMs = 4000;
constexpr int kSaidMs = 8000;

} // namespace

TLookupStatusLine::TLookupStatusLine(TLookupController& Lookups, QWidget* Parent, QPoint Anchor)
    : QFrame(Parent), FLookups(Lookups), FAnchor(Anchor)
{
    setObjectName(QStringLiteral("LookupStatus"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);

    FText = new QLabel(this);
    FText->setObjectName(QStringLiteral("LookupStatusText"));
    FText->setTextFormat(Qt::PlainText);
    FCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    FCancel->setObjectName(QStringLiteral("LookupCancel"));
    // A click must not take the focus from where the user was typing.
    FCancel->setFocusPolicy(Qt::NoFocus);
    FCancel->setToolTip(QStringLiteral("Bricht die Abfrage ab (Esc)"));
    FNotice = new QLabel(this);
    FNotice->setObjectName(QStringLiteral("LookupBusyNotice"));
    FNotice->setTextFormat(Qt::PlainText);
    FNotice->hide();

    auto* line = new QHBoxLayout;
    line->addWidget(FText, 1);
    line->addWidget(FCancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 4, 4);
    column->addLayout(line);
    column->addWidget(FNotice);

    FTick = new QTimer(this);
    FTick->setInterval(kTickMs);
    connect(FTick, &QTimer::timeout, this, &TLookupStatusLine::Refresh);
    FNoticeEnd = new QTimer(this);
    FNoticeEnd->setSingleShot(true);
    FNoticeEnd->setInterval(kNoticeMs);
    connect(FNoticeEnd, &QTimer::timeout, this, [this] {
        FNotice->hide();
        Refresh();
    });

    FSaid = new QLabel(Parent);
    FSaid->setObjectName(QStringLiteral("LookupNotice"));
    FSaid->setTextFormat(Qt::PlainText);
    FSaid->setFrameShape(QFrame::StyledPanel);
    FSaid->setAutoFillBackground(true);
    FSaid->setBackgroundRole(QPalette::ToolTipBase);
    FSaid->setForegroundRole(QPalette::ToolTipText);
    FSaid->setContentsMargins(6, 3, 6, 3);
    FSaid->hide();
    FSaidEnd = new QTimer(this);
    FSaidEnd->setSingleShot(true);
    FSaidEnd->setInterval(kSaidMs);
    connect(FSaidEnd, &QTimer::timeout, FSaid, &QWidget::hide);

    connect(FCancel, &QPushButton::clicked, &FLookups, &TLookupController::Cancel);
    connect(&FLookups, &TLookupController::Started, this, [this] {
        FSaidEnd->stop();
        FSaid->hide();
        FTick->start();
        Refresh();
    });
    connect(&FLookups, &TLookupController::Ended, this, [this] {
        FTick->stop();
        FNoticeEnd->stop();
        FNotice->hide();
        hide();
    });
    hide();
}

void TLookupStatusLine::SayBusy()
{
    FNotice->setText(
        QStringLiteral("Bitte erst das Ende dieser Abfrage abwarten oder sie mit Esc abbrechen."));
    FNotice->show();
    FNoticeEnd->start();
    Refresh();
}

void TLookupStatusLine::Say(const QString& Text)
{
    FSaid->setText(Text);
    FSaid->adjustSize();
    FSaid->move(FAnchor);
    FSaid->raise();
    FSaid->show();
    FSaidEnd->start();
}

void TLookupStatusLine::Refresh()
{
    if (!FLookups.Busy()) {
        hide();
        return;
    }
    FText->setText(
        QStringLiteral("%1 %2 s").arg(FLookups.Description()).arg(FLookups.Elapsed() / 1000));
    adjustSize();
    move(FAnchor);
    raise();
    show();
}

} // namespace quendra

#pragma once
// The line that says which look-up is running and for how long, with "Abbrechen" beside it. It
// floats over the top-left corner of the map while a look-up runs, so that the window's layout
// never moves; hidden otherwise.

#include <QFrame>

class QLabel;
class QPushButton;
class QTimer;

namespace quendra {

class TLookupController;

class TLookupStatusLine : public QFrame
{
    Q_OBJECT

public:
    // Follows Lookups (borrowed; it must outlive this line); placed at Anchor's top-left
    // inside Parent.
    TLookupStatusLine(TLookupController& Lookups, QWidget* Parent, QPoint Anchor);

    // Tells the user, for a few seconds, that a command waits for the running look-up.
    void SayBusy();
    // Tells the user what a finished look-up found out, for a few seconds, in a line of its
    // own at the same place.
    void Say(const QString& Text);

private:
    void Refresh();

    TLookupController& FLookups;
    QPoint FAnchor;
    QLabel* FText = nullptr;
    QLabel* FNotice = nullptr;
    QPushButton* FCancel = nullptr;
    QTimer* FTick = nullptr;
    QTimer* FNoticeEnd = nullptr;
    QLabel* FSaid = nullptr;
    QTimer* FSaidEnd = nullptr;
};

} // namespace quendra

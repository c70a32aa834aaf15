#pragma once
// The navigator bar of the log: first, prior, next, last, insert, delete (after a question),
// edit, post, cancel and refresh, each working on the table's current row. A file error of a
// post or delete is shown as a message; the rows stay in memory.

#include <QPushButton>
#include <QWidget>

#include <array>

namespace quendra::logbook {

class TLogDialogs;
class TLogTable;

class TLogNavigator : public QWidget
{
    Q_OBJECT

public:
    enum TNavigateBtn {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh,
    };

    // Borrows table and dialogs; both outlive the bar.
    TLogNavigator(TLogTable& table, TLogDialogs& dialogs, QWidget* parent = nullptr);

    QPushButton* Button(TNavigateBtn which) const { return FButtons[which]; }

signals:
    // Refresh asks the grid to show the table afresh.
    void RefreshRequested();

private:
    void Click(TNavigateBtn which);
    void UpdateButtons();

    TLogTable& FTable;
    TLogDialogs& FDialogs;
    std::array<QPushButton*, 10> FButtons{};
};

} // namespace quendra::logbook

#pragma once
// The dock's content "WSJT-X": the status line of the instance heard last, the decodes of the
// last periods (a double-click on a CQ call answers it in WSJT-X), and whether new countries
// are marked in WSJT-X. The window puts it into its dock.

#include <QWidget>

class QCheckBox;
class QLabel;
class QTableView;

namespace quendra::wsjtx {

class TWsjtxController;

class TWsjtxPanel : public QWidget
{
    Q_OBJECT

public:
    // Controller is borrowed and must outlive the panel.
    explicit TWsjtxPanel(TWsjtxController& Controller, QWidget* Parent = nullptr);

    QTableView& Table() const { return *FTable; }
    QLabel& StatusLabel() const { return *FStatus; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

signals:
    // The user switched the marking of new countries (for the settings).
    void HighlightNewChanged(bool Value);

private:
    void UpdateStatus();
    void FitColumns();

    TWsjtxController& FController;
    QLabel* FStatus;
    QTableView* FTable;
    QCheckBox* FHighlight;
    bool FFitted = false;
};

} // namespace quendra::wsjtx

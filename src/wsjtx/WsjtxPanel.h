#pragma once
// The dock's content "WSJT-X": the status line of the instance heard last, the decodes of the
// last periods (a double-click on a CQ call answers it in WSJT-X), whether new countries are
// marked in WSJT-X, and where the program listens (address and port, or a multicast group).
// The window puts it into its dock.

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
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
    // The user switched the marking of new countries, or chose where to listen (for the
    // settings file).
    void HighlightNewChanged(bool Value);
    void ListeningChanged();

private:
    void UpdateStatus();
    void FitColumns();
    // "Übernehmen": listens where the edits say; a text that is no address is said in the
    // status line and changes nothing.
    void ApplyClick();

    TWsjtxController& FController;
    QLabel* FStatus;
    QTableView* FTable;
    QCheckBox* FHighlight;
    QLineEdit* FAddress;
    QSpinBox* FPort;
    QLineEdit* FGroup;
    QPushButton* FApply;
    QString FRefused; // why the last "Übernehmen" changed nothing
    bool FFitted = false;
};

} // namespace quendra::wsjtx

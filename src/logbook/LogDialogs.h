#pragma once
// The modal dialogs of the logbook window behind one small interface, so that a test can
// answer them without a real dialog. Every box carries the caption "Quendra".

#include <QString>

#include <memory>

class QWidget;

namespace quendra::logbook {

class TLogDialogs
{
public:
    virtual ~TLogDialogs() = default;
    // A save dialog with one filter ("ADIF Datei (*.adif)"); the chosen path, empty when
    // cancelled. It asks nothing about an existing file: the caller does.
    virtual QString GetSaveFileName(QWidget* parent, const QString& title,
                                    const QString& filter) = 0;
    // A question with the buttons Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& question) = 0;
    // A message with one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
};

// The real dialogs: QFileDialog and QMessageBox.
std::unique_ptr<TLogDialogs> MakeStandardLogDialogs();

} // namespace quendra::logbook

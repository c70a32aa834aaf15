#pragma once
// Answers the logbook window's dialogs from a script and records what was asked.

#include "logbook/LogDialogs.h"

#include <QStringList>

namespace quendra::logbook {

struct TDialogScript
{
    QString SaveFileName; // empty: the save dialog is cancelled
    bool Yes = true;
    QStringList Questions;
    QStringList Messages;
    QString SaveTitle;
    QString SaveFilter;
};

class TFakeLogDialogs final : public TLogDialogs
{
public:
    explicit TFakeLogDialogs(TDialogScript& script) : FScript(script) {}

    QString GetSaveFileName(QWidget*, const QString& title, const QString& filter) override
    {
        FScript.SaveTitle = title;
        FScript.SaveFilter = filter;
        return FScript.SaveFileName;
    }
    bool AskYesNo(QWidget*, const QString& question) override
    {
        FScript.Questions.append(question);
        return FScript.Yes;
    }
    void ShowMessage(QWidget*, const QString& text) override { FScript.Messages.append(text); }

private:
    TDialogScript& FScript;
};

} // namespace quendra::logbook

#pragma once
// Answers the logbook window's dialogs from a script and records what was asked.

#include "logbook/LogDialogs.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace quendra::logbook {

struct TDialogScript
{
    QString SaveFileName; // empty: the save dialog is cancelled
    bool Yes = true;
    QStringList Questions;
    QStringList Messages;
    QString SaveTitle;
    QString SaveFilter;
    QString OpenFileName; // empty: the open dialog is cancelled
    bool Import = true;   // the summary box is answered with "Importieren"
    QStringList Summaries;
    std::vector<bool> ImportOffered; // whether each summary box had "Importieren"
    int CancelAtStep = -1; // cancel is pressed at this step (1-based) of each progress bar
    std::vector<int> Steps;
    std::vector<bool> ShownAtOnce;
    int ProgressOpen = 0;             // progress bars made and not yet closed
    std::vector<int> ProgressOpenAtBox; // of them, those still open as each box came
};

class TFakeProgress final : public TLogProgress
{
public:
    explicit TFakeProgress(TDialogScript& script) : FScript(script) { ++FScript.ProgressOpen; }
    ~TFakeProgress() override { --FScript.ProgressOpen; }
    bool Step(int value) override
    {
        FScript.Steps.push_back(value);
        return FScript.CancelAtStep < 0 || ++FCount < FScript.CancelAtStep;
    }

private:
    TDialogScript& FScript;
    int FCount = 0;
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
    void ShowMessage(QWidget*, const QString& text) override
    {
        FScript.Messages.append(text);
        FScript.ProgressOpenAtBox.push_back(FScript.ProgressOpen);
    }
    QString GetOpenFileName(QWidget*, const QString&, const QString&) override
    {
        return FScript.OpenFileName;
    }
    bool AskImport(QWidget*, const QString& summary, bool canImport) override
    {
        FScript.Summaries.append(summary);
        FScript.ProgressOpenAtBox.push_back(FScript.ProgressOpen);
        FScript.ImportOffered.push_back(canImport);
        return canImport && FScript.Import;
    }
    std::unique_ptr<TLogProgress> StartProgress(QWidget*, const QString&, int,
                                                bool showAtOnce) override
    {
        FScript.ShownAtOnce.push_back(showAtOnce);
        return std::make_unique<TFakeProgress>(FScript);
    }

private:
    TDialogScript& FScript;
};

} // namespace quendra::logbook

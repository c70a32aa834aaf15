#include "logbook/LogDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace quendra::logbook {

namespace {

const QString kCaption = QStringLiteral("Quendra");

class TProgressDialog final : public TLogProgress
{
public:
    TProgressDialog(QWidget* parent, const QString& text, int maximum, bool showAtOnce)
        : FDialog(text, QStringLiteral("Abbrechen"), 0, maximum, parent)
    {
        FDialog.setWindowTitle(kCaption);
        // Nothing else in the logbook window may change the log while the command runs; the
        // main window and its map stay free to use.
        FDialog.setWindowModality(Qt::WindowModal);
        FDialog.setAutoClose(false);
        FDialog.setAutoReset(false);
        FDialog.setMinimumDuration(showAtOnce ? 0 : 500);
        FDialog.setValue(0);
    }

    bool Step(int value) override
    {
        if (value != FDialog.value())
            FDialog.setValue(value); // a modal bar lets events through here
        return !FDialog.wasCanceled();
    }

private:
    QProgressDialog FDialog;
};

class TStandardLogDialogs final : public TLogDialogs
{
public:
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, {}, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }

    bool AskYesNo(QWidget* parent, const QString& question) override
    {
        return QMessageBox::question(parent, kCaption, question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    void ShowMessage(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, kCaption, text);
    }

    QString GetOpenFileName(QWidget* parent, const QString& title, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, {}, filter);
    }

    bool AskImport(QWidget* parent, const QString& summary, bool canImport) override
    {
        QMessageBox box(QMessageBox::Information, kCaption, summary, QMessageBox::NoButton, parent);
        QPushButton* import = nullptr;
        if (canImport)
            import = box.addButton(QStringLiteral("Importieren"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
        box.setDefaultButton(import ? import : cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return import && box.clickedButton() == import;
    }

    std::unique_ptr<TLogProgress> StartProgress(QWidget* parent, const QString& text, int maximum,
                                                bool showAtOnce) override
    {
        return std::make_unique<TProgressDialog>(parent, text, maximum, showAtOnce);
    }
};

} // namespace

std::unique_ptr<TLogDialogs> MakeStandardLogDialogs()
{
    return std::make_unique<TStandardLogDialogs>();
}

} // namespace quendra::logbook

#include "logbook/LogDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quendra::logbook {

namespace {

const QString kCaption = QStringLiteral("Quendra");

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
};

} // namespace

std::unique_ptr<TLogDialogs> MakeStandardLogDialogs()
{
    return std::make_unique<TStandardLogDialogs>();
}

} // namespace quendra::logbook

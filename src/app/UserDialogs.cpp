#include "UserDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace quendra {

namespace {

class TRealDialogs final : public TUserDialogs
{
public:
    void ShowMessage(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppTitle), text,
                        QMessageBox::Ok, parent);
        box.exec();
    }

    void ShowError(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text,
                        QMessageBox::Ok, parent);
        box.exec();
    }

    std::optional<QString> InputQuery(QWidget* parent, const QString& prompt) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, QString::fromLatin1(kAppTitle), prompt,
                                                   QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    }
};

std::unique_ptr<TUserDialogs>& Installed()
{
    static std::unique_ptr<TUserDialogs> dialogs = std::make_unique<TRealDialogs>();
    return dialogs;
}

} // namespace

TUserDialogs& UserDialogs() { return *Installed(); }

void SetUserDialogs(std::unique_ptr<TUserDialogs> dialogs)
{
    Installed() = dialogs ? std::move(dialogs) : std::make_unique<TRealDialogs>();
}

} // namespace quendra

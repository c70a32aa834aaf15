#include "app/UserDialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace quendra {

namespace {

class TRealDialogs final : public TUserDialogs
{
public:
    void ShowMessage(QWidget* parent, const QString& text) override
    {
        // Lines separated by a carriage return alone must break in the box as well.
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppTitle), shown, QMessageBox::Ok,
                        parent);
        box.setTextFormat(Qt::PlainText); // answers of web services are never markup
        box.exec();
    }

    void ShowError(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text,
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    bool AskYesNo(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        // Qt's own button texts are English unless its translations are installed.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
        box.setTextFormat(Qt::PlainText);
        return box.exec() == QMessageBox::Yes;
    }

    TSaveAnswer AskSave(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle), text,
                        QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        QPushButton* save = box.addButton(QStringLiteral("&Speichern"), QMessageBox::AcceptRole);
        QPushButton* dontSave =
            box.addButton(QStringLiteral("&Nicht speichern"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("&Abbrechen"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        auto* dontAsk = new QCheckBox(QStringLiteral("Nicht mehr &fragen"), &box);
        box.setCheckBox(dontAsk);
        box.exec();
        TSaveAnswer answer;
        if (box.clickedButton() == save)
            answer.Choice = TSaveAnswer::Save;
        else if (box.clickedButton() == dontSave)
            answer.Choice = TSaveAnswer::DontSave;
        answer.DontAskAgain = answer.Choice != TSaveAnswer::Cancel && dontAsk->isChecked();
        return answer;
    }

    QString GetSaveFileName(QWidget* parent, const QString& filter,
                            const QString& defaultSuffix) override
    {
        QFileDialog dialog(parent, QString::fromLatin1(kAppTitle), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        // With several kinds offered, a name typed without extension takes the chosen kind's.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& chosen) {
                             const QRegularExpressionMatch m =
                                 QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(chosen);
                             if (m.hasMatch())
                                 dialog.setDefaultSuffix(m.captured(1));
                         });
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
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

QString TUserDialogs::GetOpenFileName(QWidget* parent, const QString& filter)
{
    QFileDialog dialog(parent, QString::fromLatin1(kAppTitle), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

TUserDialogs& UserDialogs()
{
    return *Installed();
}

void SetUserDialogs(std::unique_ptr<TUserDialogs> dialogs)
{
    Installed() = dialogs ? std::move(dialogs) : std::make_unique<TRealDialogs>();
}

} // namespace quendra

#include "app/QtTranslations.h"
#include "FindControl.h"
#include "logbook/LogNavigator.h"
#include "logbook/logunit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quendra;

// The logbook's delete question is a real QMessageBox: it must offer "Ja" and "Nein", not
// "Yes" and "No". The box runs its own event loop, so a timer looks at it once it is up and
// answers it the way a user would.
TEST(QtTranslations, TheLogbooksDeleteQuestionAnswersInGerman)
{
    const std::unique_ptr<QTranslator> german = InstallQtGermanTranslations();
    ASSERT_NE(german, nullptr) << "Qt's German translation is missing (qt6-translations-l10n)";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    logbook::Tlogform form(folder.path());
    form.PresetAndShow(QStringLiteral("DL1ABC"));
    test::FindControl<QPushButton>(form, "Button1")->click();
    ASSERT_EQ(form.Table().Rows().size(), 1u);
    form.show();

    QStringList buttons;
    QString question;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watcher.stop();
        question = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text().remove(u'&');
        if (QAbstractButton* no = box->button(QMessageBox::No))
            no->click();
        else
            box->done(QMessageBox::No);
    });
    watcher.start(10);
    test::FindControl<logbook::TLogNavigator>(form, "DBNavigator1")
        ->Button(logbook::TLogNavigator::nbDelete)
        ->click();

    EXPECT_EQ(question, QStringLiteral("Datensatz löschen?"));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
    EXPECT_EQ(form.Table().Rows().size(), 1u) << "answered No, the row stays";
}

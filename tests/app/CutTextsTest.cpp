// No text of the main window is cut: every label, check box, option and button of both tabs,
// with the longest texts the program writes there, at the smallest screen it is made for
// (1280 x 800), at its own size and maximised on a large screen.
#include "app/MainUnit.h"
#include "logbook/logunit.h"

#include "FindControl.h"
#include "RecordingDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

// Why Widget's text does not fit it; empty when it fits.
QString Cut(const QWidget& widget)
{
    // A control that reaches past the box it stands in is cut by the box.
    if (const QWidget* parent = widget.parentWidget();
        parent &&
        (qobject_cast<const QLabel*>(&widget) || qobject_cast<const QAbstractButton*>(&widget)) &&
        !parent->rect().contains(widget.geometry()))
        return QStringLiteral("reaches past %1 (%2 px wide) to %3")
            .arg(parent->objectName())
            .arg(parent->width())
            .arg(widget.geometry().right());
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return QString();
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            return needed > label->height() ? QStringLiteral("needs %1 px height, has %2")
                                                  .arg(needed)
                                                  .arg(label->height())
                                            : QString();
        }
        const QFontMetrics metrics = label->fontMetrics();
        const QStringList lines = label->text().split(u'\n');
        for (const QString& line : lines)
            if (metrics.horizontalAdvance(line) > room.width())
                return QStringLiteral("needs %1 px, has %2")
                    .arg(metrics.horizontalAdvance(line))
                    .arg(room.width());
        if (int(lines.size()) * metrics.height() > room.height())
            return QStringLiteral("needs %1 px height, has %2")
                .arg(int(lines.size()) * metrics.height())
                .arg(room.height());
        return QString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (button->text().isEmpty())
            return QString();
        // Check boxes and options measure exactly; a push button keeps some padding.
        const int needed = qobject_cast<const QPushButton*>(button)
                               ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                               : button->sizeHint().width();
        return needed > button->width()
                   ? QStringLiteral("needs %1 px, has %2").arg(needed).arg(button->width())
                   : QString();
    }
    return QString();
}

class CutTextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("<Configuration><MainForm><hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                       "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text></MainForm></Configuration>");
        settings.close();
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->show();
        QCoreApplication::processEvents();
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }

    // The longest texts the program writes into the labels that change.
    void LongestTexts()
    {
        const std::pair<const char*, const char16_t*> texts[] = {
            {"Label16", u"Die Entfernung zwischen Heimat QTH und dieser Betriebsstätte beträgt "
                        u"19.999,99 km"},
            {"PathBearingLabel", u"Richtung 359°, Gegenrichtung 179°"},
            {"LongPathLabel", u"Langer Weg 359°, 39.999 km"},
            {"SunTimesLabel", u"Heimat: Aufgang 23:59, Untergang 23:59 UTC · DL1ABCD/P: "
                              u"Aufgang 23:59, Untergang 23:59 UTC"},
        };
        for (const auto& [name, text] : texts)
            Control<QLabel>(name)->setText(QString::fromUtf16(text));
        // No home, as at the first start: the hint above the home's edits shows.
        Control<QLineEdit>("hqth_long_edit")->clear();
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(CutTextsTest, NoTextIsCutFromTheSmallestScreenUp)
{
    LongestTexts();
    // A screen of 1280 x 800 bounds the window's smallest size.
    Form->setMinimumSize(0, 0);
    auto* pages = Control<QTabWidget>("PageControl1");
    for (const QSize size : {QSize(1280, 800), QSize(1500, 980), QSize(1920, 1150)}) {
        Form->resize(size);
        for (int tab = 0; tab < pages->count(); ++tab) {
            pages->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            for (const QWidget* widget : pages->widget(tab)->findChildren<QWidget*>()) {
                if (!widget->isVisible())
                    continue;
                const QString why = Cut(*widget);
                EXPECT_TRUE(why.isEmpty())
                    << size.width() << " x " << size.height() << ", tab " << tab << ": "
                    << widget->objectName().toStdString() << " \""
                    << (qobject_cast<const QLabel*>(widget)
                            ? qobject_cast<const QLabel*>(widget)->text()
                            : qobject_cast<const QAbstractButton*>(widget)->text())
                           .left(50)
                           .toStdString()
                    << "\" " << why.toStdString();
            }
        }
    }
}

TEST_F(CutTextsTest, NoTextOfTheLogbookIsCut)
{
    logbook::Tlogform log(Dir.path());
    // The longest texts beside the entry: a country with its status, the DOK's hint.
    test::FindControl<QLabel>(log, "callinfolabel")
        ->setText(QStringLiteral("Tristan da Cunha & Gough Islands · AF · Neue Betriebsart, "
                                 "schon gearbeitet: 12 QSOs, zuletzt 31.12.2027"));
    test::FindControl<QLabel>(log, "dokhintlabel")
        ->setText(QStringLiteral(
            "DOK AO1: ein O, wo eine Null stehen sollte? Gemeint ist wohl A01."));
    log.show();
    for (const QSize size : {log.size(), QSize(1280, 760), QSize(1920, 1150)}) {
        log.resize(size);
        QCoreApplication::processEvents();
        for (const QWidget* widget : log.findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            const QString why = Cut(*widget);
            EXPECT_TRUE(why.isEmpty())
                << size.width() << " x " << size.height() << ": "
                << widget->objectName().toStdString() << " \""
                << (qobject_cast<const QLabel*>(widget)
                        ? qobject_cast<const QLabel*>(widget)->text()
                        : qobject_cast<const QAbstractButton*>(widget)->text())
                       .left(50)
                       .toStdString()
                << "\" " << why.toStdString();
        }
    }
}

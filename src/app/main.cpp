#include "app/MainUnit.h"
#include "app/ProgramFolders.h"
#include "app/QtTranslations.h"
#include "app/QuendraApplication.h"
#include "app/StartWarmUp.h"
#include "logbook/logunit.h"
#include "osm/TilesProviderOSM.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtPlugin>

#include <algorithm>
#include <memory>

// PNG pictures through libspng (app/PngImagePlugin.h).
Q_IMPORT_PLUGIN(TPngImagePlugin)

int main(int argc, char** argv)
{
    quendra::TQuendraApplication app(argc, argv);
    // Qt splits fills and conversions of large images into small tasks on the global pool: on
    // a machine with many cores a paint woke every core for a few microseconds of work each,
    // and the waking cost more than the work.
    QThreadPool::globalInstance()->setMaxThreadCount(
        std::min(QThreadPool::globalInstance()->maxThreadCount(), 4));
    // Before any window: Qt's standard dialogs then speak German.
    const auto qtGerman = quendra::InstallQtGermanTranslations();
    // The tile providers are known before the main window lists them.
    quendra::osm::RegisterOSMTilesProvider();
    const quendra::TProgramFolders folders =
        quendra::ChooseProgramFolders(QCoreApplication::applicationDirPath());
    quendra::KeepQtDialogStateIn(folders.Data);
    quendra::TMainForm mainForm(folders);
    // Without a logbook file there is nothing to show or count, not even QSOs on the map: the
    // logbook's window is built when a command first needs it (the logbook, a QSO from WSJT-X,
    // a spot worked). Declared after the main window, it is destroyed first.
    std::unique_ptr<quendra::logbook::Tlogform> logForm;
    mainForm.SetLogFormMaker([&logForm, &folders] {
        if (!logForm) {
            // The log is read on another thread: a large one does not hold the window back.
            logForm = std::make_unique<quendra::logbook::Tlogform>(folders.Data, nullptr,
                                                                   nullptr, true);
            // Closing the main window ends the program, even while the logbook is open.
            logForm->setAttribute(Qt::WA_QuitOnClose, false);
        }
        return logForm.get();
    });
    if (QFileInfo(quendra::logbook::Tlogform::FileIn(folders.Data)).size() > 0)
        mainForm.LogForm(); // built at once; its QSOs join the map as soon as they are read
    mainForm.show();
    // While the window manager maps the window.
    quendra::PrepareBackingStore(mainForm);
    return app.exec();
}

#include "app/MainUnit.h"
#include "app/ProgramFolders.h"
#include "app/QtTranslations.h"
#include "app/QuendraApplication.h"
#include "app/StartWarmUp.h"
#include "logbook/logunit.h"
#include "osm/TilesProviderOSM.h"

int main(int argc, char** argv)
{
    quendra::TQuendraApplication app(argc, argv);
    quendra::LoadImagePluginsAhead();
    // Before any window: Qt's standard dialogs then speak German.
    const auto qtGerman = quendra::InstallQtGermanTranslations();
    // The tile providers are known before the main window lists them.
    quendra::osm::RegisterOSMTilesProvider();
    const quendra::TProgramFolders folders =
        quendra::ChooseProgramFolders(QCoreApplication::applicationDirPath());
    quendra::KeepQtDialogStateIn(folders.Data);
    quendra::TMainForm mainForm(folders);
    // The log is read on another thread: a large one does not hold the window back.
    quendra::logbook::Tlogform logForm(folders.Data, nullptr, nullptr, true);
    // Closing the main window ends the program, even while the logbook is open.
    logForm.setAttribute(Qt::WA_QuitOnClose, false);
    mainForm.SetLogForm(&logForm);
    mainForm.show();
    // While the window manager maps the window.
    quendra::PrepareBackingStore(mainForm);
    return app.exec();
}

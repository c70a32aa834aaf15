#include "MainUnit.h"
#include "QuendraApplication.h"

int main(int argc, char** argv)
{
    quendra::TQuendraApplication app(argc, argv);
    quendra::TMainForm mainForm(QCoreApplication::applicationDirPath());
    mainForm.show();
    return app.exec();
}

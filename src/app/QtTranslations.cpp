#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace quendra {

std::unique_ptr<QTranslator> InstallQtGermanTranslations()
{
    // German whatever the system's language: the program's own texts are German too.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_de"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace quendra

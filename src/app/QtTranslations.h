#pragma once
// Qt's own German texts for its standard dialogs (file dialogs, input boxes, the Yes/No buttons
// of message boxes), so that they speak the program's language.

#include <QTranslator>

#include <memory>

namespace quendra {

// Loads Qt's German translation from Qt's translation folder and installs it in the running
// application; it stays in use until the returned translator is destroyed. Returns nullptr when
// the translation is not installed: the standard dialogs then stay English.
std::unique_ptr<QTranslator> InstallQtGermanTranslations();

} // namespace quendra

#include "common/LoadedLibrary.h"

#include <dlfcn.h>

namespace quendra {

ELibraryMissing::ELibraryMissing(const QString& Text)
    : std::runtime_error(Text.toStdString()), FText(Text)
{
}

TLoadedLibrary::TLoadedLibrary(QString Title, QString Soname,
                               std::function<void(TLoadedLibrary&)> Bind)
    : FTitle(std::move(Title)), FSoname(std::move(Soname)), FBind(std::move(Bind))
{
}

bool TLoadedLibrary::Load()
{
    std::call_once(FOnce, [this] { Open(); });
    return FError.isEmpty();
}

QString TLoadedLibrary::Error()
{
    Load();
    return FError;
}

void TLoadedLibrary::Require()
{
    if (!Load())
        throw ELibraryMissing(FError);
}

void TLoadedLibrary::Open()
{
    const QByteArray soname = FSoname.toLocal8Bit();
    // Every function at once (a library too old fails here, not in the middle of a call), and
    // its names kept to itself.
    FHandle = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        const char* reason = dlerror();
        const QString detail = QString::fromLocal8Bit(reason ? reason : "");
        // The loader names the file it could not open or use first: this one, or one it needs.
        if (detail.isEmpty() || detail.startsWith(FSoname + u':'))
            FError = QStringLiteral("%1 (%2) ist nicht installiert.").arg(FTitle, FSoname);
        else
            FError =
                QStringLiteral("%1 (%2) lässt sich nicht laden: %3").arg(FTitle, FSoname, detail);
        return;
    }
    FBind(*this);
    if (!FError.isEmpty()) {
        // Nothing of a library that does not fit is used; it stays loaded, as a loaded
        // library's constructors may have registered things that a close would leave dangling.
        FHandle = nullptr;
    }
}

void* TLoadedLibrary::Find(const char* Name)
{
    if (!FHandle)
        return nullptr;
    void* function = dlsym(FHandle, Name);
    if (!function && FError.isEmpty())
        FError = QStringLiteral("%1 (%2) passt nicht zu diesem Programm: die Funktion %3 fehlt.")
                     .arg(FTitle, FSoname, QString::fromLatin1(Name));
    return function;
}

} // namespace quendra

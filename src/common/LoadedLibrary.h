#pragma once
// A shared library opened by its soname the first time the program needs it, instead of at
// start: Hamlib and libcurl with its TLS stack cost megabytes and milliseconds that the first
// picture of the map does not need. The functions the program calls are resolved all at once;
// when the library or one of them is missing, every use gets the same German text naming it,
// and the rest of the program goes on. Any thread; the library stays loaded to the end.

#include <QString>

#include <functional>
#include <mutex>
#include <stdexcept>

namespace quendra {

// A library that could not be loaded, or lacks a function. Text() is German and names it.
class ELibraryMissing : public std::runtime_error
{
public:
    explicit ELibraryMissing(const QString& Text);
    const QString& Text() const { return FText; }

private:
    QString FText;
};

class TLoadedLibrary
{
public:
    // Title names the library for the user ("Hamlib"); Soname is what the loader is given
    // ("libhamlib.so.4"). Bind is called once after the library opened and calls Resolve for
    // every function the program takes from it.
    TLoadedLibrary(QString Title, QString Soname, std::function<void(TLoadedLibrary&)> Bind);
    TLoadedLibrary(const TLoadedLibrary&) = delete;
    TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

    // Opens the library and resolves its functions the first time; true when all are there.
    bool Load();
    // Empty once loaded; else what is missing, in German. Loads first.
    QString Error();
    // Throws ELibraryMissing unless the library loaded with all its functions.
    void Require();

    // Only from Bind: the function Name of the library into Slot (null when it lacks it; the
    // first one missing makes the load fail).
    template <typename F> void Resolve(F*& Slot, const char* Name)
    {
        Slot = reinterpret_cast<F*>(Find(Name));
    }

    const QString& Title() const { return FTitle; }
    const QString& Soname() const { return FSoname; }

private:
    void* Find(const char* Name);
    void Open();

    const QString FTitle;
    const QString FSoname;
    const std::function<void(TLoadedLibrary&)> FBind;
    std::once_flag FOnce;
    void* FHandle = nullptr;
    QString FError; // written once inside FOnce, read after it
};

} // namespace quendra

// Libraries opened on first use: one that is there, one that is not, one that lacks a function;
// and many threads asking at once.
#include "common/LoadedLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

using TVersion = const char* (*)();

// One library and function to try, with the exact text expected when that fails.
struct TCase
{
    const char* Soname;
    const char* Function;
    const char* Error; // empty when the load works
};

} // namespace

TEST(LoadedLibrary, LoadsOrSaysInGermanWhatIsMissing)
{
    const TCase cases[] = {
        {"libz.so.1", "zlibVersion", ""},
        {"libquendra-gibt-es-nicht.so.7", "zlibVersion",
         "Beispiel (libquendra-gibt-es-nicht.so.7) ist nicht installiert."},
        {"libz.so.1", "quendra_gibt_es_nicht",
         "Beispiel (libz.so.1) passt nicht zu diesem Programm: die Funktion "
         "quendra_gibt_es_nicht fehlt."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Soname + std::string(" ") + c.Function);
        TVersion version = nullptr;
        TVersion other = nullptr;
        int binds = 0;
        // The callback fills the function pointers once the library is open. It captures them and
        // the counter by reference, so they are declared before the library object and outlive it.
        TLoadedLibrary library(QStringLiteral("Beispiel"), QString::fromLatin1(c.Soname),
                               [&](TLoadedLibrary& l) {
                                   ++binds;
                                   // The function under test is resolved before zlibVersion, which
                                   // does exist: a later success must not wipe out the earlier
                                   // failure.
                                   l.Resolve(other, c.Function);
                                   l.Resolve(version, "zlibVersion");
                               });
        const bool works = !*c.Error;
        for (int round = 0; round < 2; ++round) { // the answer is the same every time
            EXPECT_EQ(library.Load(), works);
            EXPECT_EQ(library.Error(), QString::fromUtf8(c.Error));
        }
        // Two rounds of Load and still one call at most. A library that opens but lacks a function
        // counts as 1, one that is not found as 0.
        EXPECT_EQ(binds, std::strcmp(c.Soname, "libz.so.1") == 0 ? 1 : 0);
        if (works) {
            EXPECT_NO_THROW(library.Require());
            ASSERT_NE(version, nullptr);
            // Calls through the resolved pointer. The library found at run time has to be of the
            // version whose header this test was built with.
            EXPECT_STREQ(version(), ZLIB_VERSION);
        } else {
            try {
                library.Require();
                // Without this line a Require that returns normally would pass unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const ELibraryMissing& e) {
                EXPECT_EQ(e.Text(), QString::fromUtf8(c.Error));
                EXPECT_STREQ(e.what(), c.Error);
            }
        }
    }
}

TEST(LoadedLibrary, ThreadsAskingAtOnceShareOneLoad)
{
    std::atomic<int> binds = 0;
    TVersion version = nullptr;
    // The version pointer is not atomic. The threads read it after Load has returned true, so Load
    // must have finished the callback's writes for every caller by then.
    TLoadedLibrary library(QStringLiteral("zlib"), QStringLiteral("libz.so.1"),
                           [&](TLoadedLibrary& l) {
                               ++binds;
                               l.Resolve(version, "zlibVersion");
                           });
    std::atomic<int> ready = 0;
    std::atomic<int> loaded = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            ++ready;
            // Each thread spins here until all eight have started, so that their calls to Load
            // fall as close together as possible.
            while (ready < 8) {
            }
            // Each sees the function resolved, not a half-filled table.
            if (library.Load() && version && std::strcmp(version(), ZLIB_VERSION) == 0)
                ++loaded;
        });
    // Both counters are final once every thread has been joined.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(loaded, 8);
}

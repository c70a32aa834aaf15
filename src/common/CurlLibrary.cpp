/*
 * Stands in for libcurl at link time: each curl_* function defined here fetches a table of
 * function pointers through Api() and passes its call on to the library loaded at run time. One
 * macro list drives the table's fields and the look-up of their names, so the two cannot drift
 * apart. The first call that gets here loads the library if nobody has done so before, and throws
 * ELibraryMissing if that fails. Variadic calls cannot be passed on whole, so their single
 * argument is read with the type the option or info number implies and handed over again.
 */
#include "common/CurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace quendra {

namespace {

// The functions of libcurl the program calls. A function added to the program's calls needs
// its line here and its definition below; the linker names any that is missing.
#define QUENDRA_CURL_FUNCTIONS(X)                                                                  \
    X(curl_global_init)                                                                            \
    X(curl_easy_init)                                                                              \
    X(curl_easy_cleanup)                                                                           \
    X(curl_easy_reset)                                                                             \
    X(curl_easy_setopt)                                                                            \
    X(curl_easy_getinfo)                                                                           \
    X(curl_easy_strerror)                                                                          \
    X(curl_multi_init)                                                                             \
    X(curl_multi_cleanup)                                                                          \
    X(curl_multi_setopt)                                                                           \
    X(curl_multi_add_handle)                                                                       \
    X(curl_multi_remove_handle)                                                                    \
    X(curl_multi_perform)                                                                          \
    X(curl_multi_poll)                                                                             \
    X(curl_multi_wakeup)                                                                           \
    X(curl_multi_info_read)                                                                        \
    X(curl_multi_strerror)                                                                         \
    X(curl_slist_append)                                                                           \
    X(curl_slist_free_all)

struct TCurlApi
{
// The type comes from curl.h's own declaration, so a forwarder that calls the slot with wrong
// arguments fails to compile. The leading :: names the global function, not the field being
// declared.
#define QUENDRA_CURL_SLOT(name) decltype(&::name) name = nullptr;
    QUENDRA_CURL_FUNCTIONS(QUENDRA_CURL_SLOT)
#undef QUENDRA_CURL_SLOT
};

TCurlApi Functions; // filled once while the library loads, read only afterwards

const TCurlApi& Api()
{
    // Runs on every forwarded call. The once flag inside also makes the filled table visible to
    // each thread that gets past this line, so reading it needs no lock. A failed load is not
    // tried again: later calls throw the same text.
    CurlLibrary().Require();
    return Functions;
}

using TFunction = void (*)();

// The one argument after an option, read as libcurl reads it: by the type class that the
// option's number carries (long, object pointer, function pointer, curl_off_t, blob).
template <typename THandle, typename TOption, typename TResult>
TResult SetOption(TResult (*Set)(THandle*, TOption, ...), THandle* Handle, TOption Option,
                  va_list Args, TResult Unknown)
{
    // Rounds the number down to its type class: CURLOPT_WRITEFUNCTION is 20011, 20011 / 10000 *
    // 10000 gives 20000, which is CURLOPTTYPE_FUNCTIONPOINT.
    switch (int(Option) / 10000 * 10000) {
    case CURLOPTTYPE_LONG:
        return Set(Handle, Option, va_arg(Args, long));
    case CURLOPTTYPE_OBJECTPOINT:
        return Set(Handle, Option, va_arg(Args, void*));
    case CURLOPTTYPE_FUNCTIONPOINT:
        return Set(Handle, Option, va_arg(Args, TFunction));
    case CURLOPTTYPE_OFF_T:
        return Set(Handle, Option, va_arg(Args, curl_off_t));
    case CURLOPTTYPE_BLOB:
        return Set(Handle, Option, va_arg(Args, curl_blob*));
    default:
        // With an unknown class the argument's type is unknown too, so it is left unread and the
        // library is not called. The caller supplies the code because easy and multi options
        // report errors in different enums.
        return Unknown;
    }
}

} // namespace

// Constructing the object opens nothing; the first Load(), Error() or Require() does. The binding
// function runs inside that load's once flag, so it must not call Api() or any curl_* function,
// which would wait on the same flag.
TLoadedLibrary& CurlLibrary()
{
    static TLoadedLibrary library(QStringLiteral("libcurl"), QStringLiteral("libcurl.so.4"),
                                  [](TLoadedLibrary& Library) {
// A name the library lacks leaves a null slot and sets the error, so Require() throws before
// anyone can call through it.
#define QUENDRA_CURL_RESOLVE(name) Library.Resolve(Functions.name, #name);
                                      QUENDRA_CURL_FUNCTIONS(QUENDRA_CURL_RESOLVE)
#undef QUENDRA_CURL_RESOLVE
                                  });
    return library;
}

} // namespace quendra

using quendra::Api;

// The names in parentheses: curl.h may define the variadic ones as macros.
extern "C" {

CURLcode(curl_global_init)(long flags)
{
    return Api().curl_global_init(flags);
}

CURL*(curl_easy_init)(void)
{
    return Api().curl_easy_init();
}

void(curl_easy_cleanup)(CURL* curl)
{
    Api().curl_easy_cleanup(curl);
}

void(curl_easy_reset)(CURL* curl)
{
    Api().curl_easy_reset(curl);
}

CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...)
{
    // Fetched before va_start, because Api() may throw and va_end would then be skipped.
    const auto set = Api().curl_easy_setopt;
    va_list args;
    va_start(args, option);
    const CURLcode result = quendra::SetOption(set, curl, option, args, CURLE_UNKNOWN_OPTION);
    va_end(args);
    return result;
}

CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...)
{
    const auto get = Api().curl_easy_getinfo;
    va_list args;
    va_start(args, info);
    // Every answer goes through a pointer; its type is the one the info's type bits name.
    CURLcode result = CURLE_UNKNOWN_OPTION;
    // The mask keeps the type bits and drops the info's own number: CURLINFO_RESPONSE_CODE,
    // 0x200002, becomes 0x200000, which is CURLINFO_LONG.
    switch (int(info) & CURLINFO_TYPEMASK) {
    case CURLINFO_STRING:
        result = get(curl, info, va_arg(args, char**));
        break;
    case CURLINFO_LONG:
        result = get(curl, info, va_arg(args, long*));
        break;
    case CURLINFO_DOUBLE:
        result = get(curl, info, va_arg(args, double*));
        break;
    case CURLINFO_SLIST: // also CURLINFO_PTR: a pointer to a pointer of the info's own type
        result = get(curl, info, va_arg(args, void*));
        break;
    case CURLINFO_SOCKET:
        result = get(curl, info, va_arg(args, curl_socket_t*));
        break;
    case CURLINFO_OFF_T:
        result = get(curl, info, va_arg(args, curl_off_t*));
        break;
    // An unknown type keeps CURLE_UNKNOWN_OPTION, and the caller's variable is not written.
    default:
        break;
    }
    va_end(args);
    return result;
}

// Needs the loaded library like the others, so it cannot explain a failed load;
// CurlLibrary().Error() has that text.
const char*(curl_easy_strerror)(CURLcode code)
{
    return Api().curl_easy_strerror(code);
}

CURLM*(curl_multi_init)(void)
{
    return Api().curl_multi_init();
}

CURLMcode(curl_multi_cleanup)(CURLM* multi)
{
    return Api().curl_multi_cleanup(multi);
}

CURLMcode(curl_multi_setopt)(CURLM* multi, CURLMoption option, ...)
{
    const auto set = Api().curl_multi_setopt;
    va_list args;
    va_start(args, option);
    // The template deduces the multi handle, option and result types from the pointer, so both
    // setopt functions share one switch.
    const CURLMcode result = quendra::SetOption(set, multi, option, args, CURLM_UNKNOWN_OPTION);
    va_end(args);
    return result;
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* curl)
{
    return Api().curl_multi_add_handle(multi, curl);
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* curl)
{
    return Api().curl_multi_remove_handle(multi, curl);
}

CURLMcode(curl_multi_perform)(CURLM* multi, int* running)
{
    return Api().curl_multi_perform(multi, running);
}

CURLMcode(curl_multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout,
                           int* numfds)
{
    return Api().curl_multi_poll(multi, extra, count, timeout, numfds);
}

// Meant to be called from another thread while curl_multi_poll waits; the forwarder holds no lock
// that could keep it from getting through.
CURLMcode(curl_multi_wakeup)(CURLM* multi)
{
    return Api().curl_multi_wakeup(multi);
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* queued)
{
    return Api().curl_multi_info_read(multi, queued);
}

const char*(curl_multi_strerror)(CURLMcode code)
{
    return Api().curl_multi_strerror(code);
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text)
{
    return Api().curl_slist_append(list, text);
}

// The nodes were allocated inside the loaded library by curl_slist_append, so they are released
// through the same table.
void(curl_slist_free_all)(curl_slist* list)
{
    Api().curl_slist_free_all(list);
}

} // extern "C"

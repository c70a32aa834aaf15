#pragma once
// libcurl, loaded the first time a download or a look-up needs it: with it come its TLS stack
// and a dozen further libraries that a start from the tile cache never uses. CurlLibrary.cpp
// defines the curl_* functions the program calls, each passing the call on to the loaded
// library, so that callers use libcurl's own API and headers unchanged. Before the first call
// a caller asks CurlLibrary().Load() (or Require()): without the library every curl_* call
// throws ELibraryMissing.

#include "common/LoadedLibrary.h"

namespace quendra {

TLoadedLibrary& CurlLibrary();

} // namespace quendra

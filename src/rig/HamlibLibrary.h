#pragma once
// Hamlib, loaded the first time the program lists its models or opens a device, not at start:
// its relocated tables of every model cost megabytes that a start without a rig never uses.
// HamlibLibrary.cpp defines the rig_* and rot_* functions the program calls, each passing the
// call on to the loaded library, so that callers use Hamlib's own API and headers unchanged.
// Before the first call a caller asks HamlibLibrary().Load() (PrepareHamlib does): without the
// library every such call throws ELibraryMissing.

#include "common/LoadedLibrary.h"

namespace quendra::rig {

TLoadedLibrary& HamlibLibrary();

} // namespace quendra::rig

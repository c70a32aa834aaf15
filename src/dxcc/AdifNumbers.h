#pragma once
// ADIF entity numbers for a country file that has no column for them (cty.dat).

#include <string_view>

namespace quendra::dxcc {

// The number AD1C's cty.csv gives the entity of this primary prefix ("DL" 230, "*IT9" 248); 0 for
// a prefix that file does not know.
int AdifOfPrimaryPrefix(std::string_view prefix);

} // namespace quendra::dxcc

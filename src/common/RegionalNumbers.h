#pragma once
// Numbers shown to the user, with the decimal separator of the user's regional settings and
// never a thousands separator (the coordinate edits must read them back).

#include <QString>

namespace quendra {

// Up to 15 significant digits, no trailing zeros: 52.5 -> "52,5" under German settings.
QString FloatToText(double Value);
// Exactly Decimals decimals: FixedToText(501.9675, 2) -> "501,97".
QString FixedToText(double Value, int Decimals);

} // namespace quendra

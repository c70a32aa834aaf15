#pragma once
// Numbers shown to the user. Only the decimal separator follows the user's regional settings:
// the digits are ASCII, the sign is '-', there is never a thousands separator or an exponent,
// so that the coordinate edits and the locator can read every text back.

#include <QString>

namespace quendra {

// Up to 15 significant digits, no trailing zeros, plain decimal notation: 52.5 -> "52,5",
// 0.00001 -> "0,00001" under German settings. NaN and infinities give "nan", "inf", "-inf".
QString FloatToText(double Value);
// Exactly Decimals decimals: FixedToText(501.9675, 2) -> "501,97".
QString FixedToText(double Value, int Decimals);

// The regional decimal separator the two functions above write.
QString DecimalSeparator();
// What FixedToText writes, into Text without touching the heap, for readouts that change at
// every mouse move. Separator is DecimalSeparator(), taken once by the caller. Returns the
// number of characters written, or -1 when Capacity is too small.
int WriteFixed(double Value, int Decimals, QStringView Separator, char16_t* Text, int Capacity);

} // namespace quendra

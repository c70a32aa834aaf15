#include "common/RegionalNumbers.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quendra {

// QLocale writes U+2212 as the minus sign in some regions, native digits in others and
// exponents for small values; none of that reads back, so only its separator is taken.
QString DecimalSeparator()
{
    return QLocale().decimalPoint();
}

namespace {

QString NonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

} // namespace

QString FloatToText(double Value)
{
    if (!std::isfinite(Value))
        return NonFinite(Value);
    if (Value == 0)
        return QStringLiteral("0");
    // 15 significant digits rounded as "%.15g" does: "d.dddddddddddddde±x".
    char scientific[32];
    const auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific - 1, Value,
                                         std::chars_format::scientific, 14);
    if (ec != std::errc())
        return NonFinite(Value);
    // to_chars writes no terminator; the exponent is read up to end only.
    *end = '\0';
    const char* p = scientific;
    QString text;
    if (*p == '-') {
        text += u'-';
        ++p;
    }
    char digits[16];
    int count = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    const int exponent = std::atoi(p + 1);
    while (count > 1 && digits[count - 1] == '0')
        --count;

    // Digit k stands for 10^(exponent - k).
    const auto digitAt = [&](int k) { return QChar(k >= 0 && k < count ? digits[k] : '0'); };
    if (exponent < 0) {
        text += u'0';
        text += DecimalSeparator();
        for (int k = exponent + 1; k < count; ++k)
            text += digitAt(k);
        return text;
    }
    for (int k = 0; k <= exponent; ++k)
        text += digitAt(k);
    if (count > exponent + 1) {
        text += DecimalSeparator();
        for (int k = exponent + 1; k < count; ++k)
            text += digitAt(k);
    }
    return text;
}

int WriteFixed(double Value, int Decimals, QStringView Separator, char16_t* Text, int Capacity)
{
    const auto copy = [&](const char* from, std::size_t count, int at) {
        if (at + int(count) > Capacity)
            return -1;
        for (std::size_t i = 0; i < count; ++i)
            Text[at + int(i)] = char16_t(from[i]);
        return at + int(count);
    };
    if (!std::isfinite(Value)) {
        const char* word = std::isnan(Value) ? "nan" : Value < 0 ? "-inf" : "inf";
        return copy(word, std::strlen(word), 0);
    }
    // Readouts show values of a few digits; anything longer is refused rather than cut.
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, Value,
                                         std::chars_format::fixed, std::max(Decimals, 0));
    if (ec != std::errc())
        return -1;
    int n = 0;
    for (const char* c = digits; c != end; ++c) {
        if (*c != '.') {
            n = copy(c, 1, n);
        } else if (n + Separator.size() <= Capacity) {
            for (const QChar s : Separator)
                Text[n++] = s.unicode();
        } else {
            n = -1;
        }
        if (n < 0)
            return -1;
    }
    return n;
}

QString FixedToText(double Value, int Decimals)
{
    if (!std::isfinite(Value))
        return NonFinite(Value);
    // A double has at most 309 integer digits; the decimals come on top.
    std::string buffer(static_cast<std::size_t>(320 + std::max(Decimals, 0)), '\0');
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), Value,
                                         std::chars_format::fixed, std::max(Decimals, 0));
    if (ec != std::errc())
        return NonFinite(Value);
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0)
        text.replace(point, 1, DecimalSeparator());
    return text;
}

} // namespace quendra

#include "common/RegionalNumbers.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quendra {

namespace {

// QLocale writes U+2212 as the minus sign in some regions, native digits in others and
// exponents for small values; none of that reads back, so only its separator is taken.
QString DecimalSeparator()
{
    return QLocale().decimalPoint();
}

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

#pragma once
// Running a test under other regional settings than the tests' German default.

#include <QLocale>

#include <array>

namespace quendra::test {

// Sets the default locale for one scope and restores the one before.
class TScopedLocale
{
public:
    explicit TScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TScopedLocale() { QLocale::setDefault(FBefore); }
    TScopedLocale(const TScopedLocale&) = delete;
    TScopedLocale& operator=(const TScopedLocale&) = delete;

private:
    QLocale FBefore;
};

// Regions whose own number texts do not read back: U+2212 as the minus sign, native digits and
// the Arabic decimal separator; German and English for the usual comma and point.
inline constexpr std::array<const char*, 11> kNumberLocales = {"sv_SE", "fi_FI", "nb_NO", "et_EE",
                                                               "lt_LT", "sl_SI", "eu_ES", "ar_EG",
                                                               "fa_IR", "de_DE", "en_US"};

} // namespace quendra::test

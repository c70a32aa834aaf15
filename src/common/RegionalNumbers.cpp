#include "common/RegionalNumbers.h"

#include <QLocale>

namespace quendra {

namespace {

QLocale Regional()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QString FloatToText(double Value) { return Regional().toString(Value, 'g', 15); }

QString FixedToText(double Value, int Decimals) { return Regional().toString(Value, 'f', Decimals); }

} // namespace quendra

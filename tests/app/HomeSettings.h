#pragma once
// settings.xml of a window test: home in Berlin, the station list kept, the geocoder's address.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quendra::test {

inline void WriteHomeSettings(const QDir& Dir, const QString& GeocodingUrl)
{
    QFile settings(Dir.filePath(QStringLiteral("settings.xml")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("<Configuration><MainForm>"
                                  "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                  "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"
                                  "<saveomdata.Checked>TRUE</saveomdata.Checked></MainForm>"
                                  "<Services><GeocodingUrl>%1</GeocodingUrl></Services>"
                                  "</Configuration>")
                       .arg(GeocodingUrl)
                       .toUtf8());
}

} // namespace quendra::test

// Cost of the conversions behind every mouse move, tile and mark, and how often they touch the
// heap (they must not). The whole mouse readout builds texts and so allocates; its count shows how
// much.
#include "common/RegionalNumbers.h"
#include "geo/Geodesic.h"
#include "geo/Locator.h"
#include "osm/SlippyMapUtils.h"

#include <QLocale>
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"

using namespace quendra;
using namespace quendra::osm;

namespace {

void BM_LongitudeToMapX(benchmark::State& state)
{
    double lon = 13.4;
    Measure(state, [&] {
        benchmark::DoNotOptimize(LongitudeToMapX(13, lon));
        lon = lon > 179 ? -179 : lon + 0.001;
    });
}
BENCHMARK(BM_LongitudeToMapX);

void BM_LatitudeToMapY(benchmark::State& state)
{
    double lat = 52.5;
    Measure(state, [&] {
        benchmark::DoNotOptimize(LatitudeToMapY(13, lat));
        lat = lat > 85 ? -85 : lat + 0.001;
    });
}
BENCHMARK(BM_LatitudeToMapY);

void BM_MapXToLongitude(benchmark::State& state)
{
    std::uint32_t x = 0;
    Measure(state, [&] {
        benchmark::DoNotOptimize(MapXToLongitude(13, x));
        x = (x + 7919) % MapSize(13);
    });
}
BENCHMARK(BM_MapXToLongitude);

void BM_MapYToLatitude(benchmark::State& state)
{
    std::uint32_t y = 0;
    Measure(state, [&] {
        benchmark::DoNotOptimize(MapYToLatitude(13, y));
        y = (y + 7919) % MapSize(13);
    });
}
BENCHMARK(BM_MapYToLatitude);

void BM_CalcDistance(benchmark::State& state)
{
    double lat = 48.14;
    Measure(state, [&] {
        benchmark::DoNotOptimize(CalcDistance(52.5, 13.4, lat, 11.58));
        lat = lat > 80 ? -80 : lat + 0.01;
    });
}
BENCHMARK(BM_CalcDistance);

// Map point -> geo point, allocation-free part of the readout.
void BM_MapPointToGeoPoint(benchmark::State& state)
{
    std::uint32_t x = 0, y = 0;
    Measure(state, [&] {
        benchmark::DoNotOptimize(TGeoPoint::Create(MapXToLongitude(13, x), MapYToLatitude(13, y)));
        x = (x + 7919) % MapSize(13);
        y = (y + 104729) % MapSize(13);
    });
}
BENCHMARK(BM_MapPointToGeoPoint);

// Only the locator step of the readout: its one allocation is the returned text.
void BM_CoordsToLocator(benchmark::State& state)
{
    const QString lat = QStringLiteral("52,5123456789"), lon = QStringLiteral("13,4123456789");
    Measure(state, [&] { benchmark::DoNotOptimize(CoordsToLocator(lat, lon)); });
}
BENCHMARK(BM_CoordsToLocator);

// The whole readout as the window does it: map point -> geo point -> coordinate texts in the
// user's format -> locator.
void BM_MouseReadout(benchmark::State& state)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QLocale locale;
    std::uint32_t x = LongitudeToMapX(13, 13.4), y = LatitudeToMapY(13, 52.5);
    Measure(state, [&] {
        const TGeoPoint p = TGeoPoint::Create(MapXToLongitude(13, x), MapYToLatitude(13, y));
        const QString lat = locale.toString(p.Lat, 'g', 15);
        const QString lon = locale.toString(p.Long, 'g', 15);
        benchmark::DoNotOptimize(CoordsToLocator(lat, lon));
        x = (x + 13) % MapSize(13);
        y = (y + 17) % MapSize(13);
    });
}
BENCHMARK(BM_MouseReadout);

// The readout's parts since it shows bearings: each must stay off the heap.
void BM_CalcBearings(benchmark::State& state)
{
    double lat = 48.14;
    Measure(state, [&] {
        benchmark::DoNotOptimize(CalcBearings(52.5, 13.4, lat, 11.58));
        lat = lat > 80 ? -80 : lat + 0.01;
    });
}
BENCHMARK(BM_CalcBearings);

void BM_WriteLocator(benchmark::State& state)
{
    double lat = 52.5;
    char16_t text[kLocatorCapacity];
    Measure(state, [&] {
        benchmark::DoNotOptimize(WriteLocator(lat, 13.4, text));
        lat = lat > 80 ? -80 : lat + 0.0001;
    });
}
BENCHMARK(BM_WriteLocator);

void BM_WriteFixed(benchmark::State& state)
{
    double value = 13.4;
    char16_t text[32];
    const QString separator = QStringLiteral(",");
    Measure(state, [&] {
        benchmark::DoNotOptimize(WriteFixed(value, 3, separator, text, 32));
        value += 0.0001;
    });
}
BENCHMARK(BM_WriteFixed);

} // namespace

BENCHMARK_MAIN();

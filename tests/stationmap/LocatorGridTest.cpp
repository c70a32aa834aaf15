#include "stationmap/LocatorGrid.h"

#include "geo/Locator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendra;
using namespace quendra::stationmap;

TEST(LocatorGridTest, LevelFollowsTheZoom)
{
    const struct
    {
        int zoom;
        TGridLevel level;
    } cases[] = {{0, TGridLevel::glField},      {4, TGridLevel::glField},
                 {5, TGridLevel::glSquare},     {9, TGridLevel::glSquare},
                 {10, TGridLevel::glSubsquare}, {20, TGridLevel::glSubsquare}};
    for (const auto& c : cases)
        EXPECT_EQ(GridLevelForZoom(c.zoom), c.level) << c.zoom;
    EXPECT_EQ(GridStep(TGridLevel::glField).Long, 20);
    EXPECT_EQ(GridStep(TGridLevel::glSquare).Lat, 1);
    EXPECT_DOUBLE_EQ(GridStep(TGridLevel::glSubsquare).Long * 60, 5);
    EXPECT_DOUBLE_EQ(GridStep(TGridLevel::glSubsquare).Lat * 60, 2.5);
}

TEST(LocatorGridTest, CellNamesAreTheLocatorsOfTheirPoints)
{
    // The cell a point falls into, named at each level, is the start of the point's locator.
    const struct
    {
        double lat, lon;
    } points[] = {{52.5, 13.4},      {48.14, 11.58},  {40.71, -74.01}, {-33.87, 151.21},
                  {-89.99, -179.99}, {89.99, 179.99}, {0.01, 0.01},    {-0.01, -0.01}};
    for (const auto& p : points) {
        const QString locator =
            CoordsToLocator(QString::number(p.lat, 'f', 6), QString::number(p.lon, 'f', 6));
        for (const auto& [level, length] :
             {std::pair{TGridLevel::glField, 2}, std::pair{TGridLevel::glSquare, 4},
              std::pair{TGridLevel::glSubsquare, 6}}) {
            const TGridStep step = GridStep(level);
            const int column = int(std::floor((p.lon + 180) / step.Long));
            const int row = int(std::floor((p.lat + 90) / step.Lat));
            EXPECT_EQ(GridCellName(level, column, row), locator.left(length))
                << p.lat << " " << p.lon;
        }
    }
    EXPECT_EQ(GridCellName(TGridLevel::glSubsquare, 0, 0), "AA00aa");
    EXPECT_EQ(GridCellName(TGridLevel::glSubsquare, 4319, 4319), "RR99xx");
    EXPECT_EQ(GridCellName(TGridLevel::glField, 18, 0), "");
    EXPECT_EQ(GridCellName(TGridLevel::glSquare, -1, 3), "");
}

#pragma once
// The Maidenhead grid as the map shows it: which level fits a zoom, the size of its cells and
// their names. Cells are counted from 180° W (columns) and 90° S (rows).

#include <QString>

namespace quendra::stationmap {

enum class TGridLevel {
    glField,     // 20° x 10°, "JO"
    glSquare,    // 2° x 1°, "JO62"
    glSubsquare, // 5' x 2.5', "JO62qm"
};

// Fields up to zoom 4, squares from 5 to 9, subsquares from 10 on: the cells stay between
// about 30 and 700 pixels wide, big enough for their names and not so many that they clutter.
TGridLevel GridLevelForZoom(int Zoom);

struct TGridStep
{
    double Long; // cell width in degrees
    double Lat;  // cell height in degrees
};
TGridStep GridStep(TGridLevel Level);

// Number of columns and rows of the level over the whole globe.
int GridColumns(TGridLevel Level);
int GridRows(TGridLevel Level);

// The name of the cell, e.g. "JO62qm" for column 2316, row 3390 of the subsquares; empty
// outside the grid.
QString GridCellName(TGridLevel Level, int Column, int Row);

} // namespace quendra::stationmap

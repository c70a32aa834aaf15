#include "stationmap/LocatorGrid.h"

namespace quendra::stationmap {

TGridLevel GridLevelForZoom(int Zoom)
{
    if (Zoom <= 4)
        return TGridLevel::glField;
    if (Zoom <= 9)
        return TGridLevel::glSquare;
    return TGridLevel::glSubsquare;
}

TGridStep GridStep(TGridLevel Level)
{
    switch (Level) {
    case TGridLevel::glField:
        return {20, 10};
    case TGridLevel::glSquare:
        return {2, 1};
    case TGridLevel::glSubsquare:
        break;
    }
    return {5.0 / 60, 2.5 / 60};
}

int GridColumns(TGridLevel Level)
{
    switch (Level) {
    case TGridLevel::glField:
        return 18;
    case TGridLevel::glSquare:
        return 180;
    case TGridLevel::glSubsquare:
        break;
    }
    return 180 * 24;
}

int GridRows(TGridLevel Level)
{
    return GridColumns(Level);
}

QString GridCellName(TGridLevel Level, int Column, int Row)
{
    if (Column < 0 || Row < 0 || Column >= GridColumns(Level) || Row >= GridRows(Level))
        return {};
    char16_t text[6];
    int n = 0;
    int fieldColumn = Column, fieldRow = Row;
    int squareColumn = 0, squareRow = 0;
    if (Level == TGridLevel::glSubsquare) {
        squareColumn = Column / 24;
        squareRow = Row / 24;
    } else if (Level == TGridLevel::glSquare) {
        squareColumn = Column;
        squareRow = Row;
    }
    if (Level != TGridLevel::glField) {
        fieldColumn = squareColumn / 10;
        fieldRow = squareRow / 10;
    }
    text[n++] = char16_t(u'A' + fieldColumn);
    text[n++] = char16_t(u'A' + fieldRow);
    if (Level != TGridLevel::glField) {
        text[n++] = char16_t(u'0' + squareColumn % 10);
        text[n++] = char16_t(u'0' + squareRow % 10);
    }
    if (Level == TGridLevel::glSubsquare) {
        text[n++] = char16_t(u'a' + Column % 24);
        text[n++] = char16_t(u'a' + Row % 24);
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

} // namespace quendra::stationmap

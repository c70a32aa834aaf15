#include "wsjtx/WsjtxWorked.h"

namespace quendra::wsjtx {

QString WorkedStatusText(TWorkedStatus Status)
{
    switch (Status) {
    case TWorkedStatus::wsNewEntity:
        return QStringLiteral("Neues Land");
    case TWorkedStatus::wsNewBand:
        return QStringLiteral("Neues Band");
    case TWorkedStatus::wsNewMode:
        return QStringLiteral("Neue Betriebsart");
    case TWorkedStatus::wsNewCall:
        return QStringLiteral("Neues Rufzeichen");
    case TWorkedStatus::wsWorked:
        return QStringLiteral("schon gearbeitet");
    case TWorkedStatus::wsUnknown:
        break;
    }
    return {};
}

QColor WorkedStatusColour(TWorkedStatus Status)
{
    // What is most wanted stands out most; worked stations fall back to grey.
    switch (Status) {
    case TWorkedStatus::wsNewEntity:
        return QColor(230, 30, 90);
    case TWorkedStatus::wsNewBand:
        return QColor(255, 140, 0);
    case TWorkedStatus::wsNewMode:
        return QColor(220, 190, 0);
    case TWorkedStatus::wsNewCall:
        return QColor(40, 170, 60);
    case TWorkedStatus::wsWorked:
        return QColor(140, 140, 140);
    case TWorkedStatus::wsUnknown:
        break;
    }
    return QColor(40, 110, 220);
}

} // namespace quendra::wsjtx

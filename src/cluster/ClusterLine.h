#pragma once
// One line of a DX cluster node, read by its tokens: a node pads its columns to the width of
// the frequency, so nothing is read by column. Spots ("DX de ..."), the sh/dx listings of
// DX Spider and CC-Cluster (no "DX de"), WWV and WCY reports and announcements ("To ALL de").
// Pure functions without state; safe on any thread.

#include <QDate>
#include <QString>

#include <cstdint>
#include <string_view>

namespace quendra::cluster {

enum class TLineKind : std::uint8_t { lkOther, lkSpot, lkListing, lkWwv, lkWcy, lkAnnouncement };

struct TSpot
{
    QString Spotter;        // as the node sends it ("W3OA-#")
    double Frequency = 0;   // kHz
    QString Call;           // the spotted station, upper case
    QString Comment;        // trimmed
    int Time = -1;          // minutes after midnight UTC; -1: the line carried none
    QDate Date;             // only listings carry a date
    QString SpotterLocator; // the four characters after the time, when sent
    int CqZone = 0;         // the spotter's CQ zone after the time (set/dxcq); 0: none

    // Skimmers of the Reverse Beacon Network spot with calls ending in "-#".
    bool Skimmer() const { return Spotter.endsWith(QLatin1StringView("-#")); }
};

struct TClusterLine
{
    TLineKind Kind = TLineKind::lkOther;
    TSpot Spot;   // lkSpot and lkListing
    QString From; // who sent a WWV, WCY or announcement
    // The report or announcement after its colon; the whole line for listings and lkOther.
    QString Text;
};

// Reads one line without its line end. Bytes that are not UTF-8 are read as Latin-1, control
// characters as blanks; a line that only looks like a spot (no valid frequency or call) is
// lkOther.
TClusterLine ParseClusterLine(std::string_view Line);

// The text of a line as the user should see it: UTF-8 where it is valid, else Latin-1, without
// control characters.
QString LineText(std::string_view Line);

} // namespace quendra::cluster

#pragma once
// How the look-ups' HTTP clients connect; kept apart from the client so that the window can
// hold the options without pulling in the client.

#include <QString>

namespace quendra {

struct HttpClientOptions
{
    // PEM file of the certificate authorities to trust; empty: the system's store.
    QString CaFile;
};

} // namespace quendra

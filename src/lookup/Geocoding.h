#pragma once
// Finding a station's address with the Nominatim search service.

#include "lookup/HttpClient.h"

#include <QString>

#include <optional>

namespace quendra {

// Asks the search service at searchUrl (its "/search" address) for Address and returns the
// answer's text. Raises EHttpError for network, TLS and HTTP errors.
QString SearchAddress(const QString& Address, const QString& searchUrl,
                      const HttpClientOptions& options = {});

struct TFoundPlace
{
    QString LatText; // as the edits show it: at most 7 characters, the first "." made a ","
    QString LonText;
};

// The first place of a search answer (a JSON list of places whose "lat" and "lon" are texts),
// or nothing when the answer lists none: shorter than 10 characters, no JSON list, a first place
// without "lat" or "lon", or a value that, cut to 7 characters, is no finite coordinate within
// -90..90 and -180..180.
std::optional<TFoundPlace> FirstPlaceOf(const QString& Answer);

} // namespace quendra

#pragma once
// The callsign service's XML interface: GET /xml/current/ with ";"-separated, percent-encoded
// parameters username, password, agent and callsign. Answers are XML in ISO-8859-1, declared
// only in the XML declaration. A wrong account or an unknown callsign gets an "Error" answer.

#include "fakes/FakeServer.h"

#include <QString>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quendra::fakes {

class FakeCallsignService
{
public:
    // Known callsigns: DL1ABC (complete), G4NFN (no first name), K1ERR (a field holding
    // "Error"), NODATA (an answer without a Callsign element), BROKEN (malformed XML),
    // XXE (a DTD that declares an external entity on a local file).
    FakeCallsignService(QString userName, QString password, const TlsFiles* tls = nullptr);

    // The service address, ".../xml/current/".
    QString Url() const;

    struct Seen
    {
        int Requests = 0;
        std::string LastTarget; // path and query as received
        // The query's parameters in order, percent-decoded.
        std::vector<std::pair<QString, QString>> LastParameters;
        std::string LastUserAgent;
    };
    Seen Requests() const;

private:
    QString userName_;
    QString password_;
    mutable std::mutex mutex_;
    Seen seen_;
    FakeServer server_;
};

} // namespace quendra::fakes

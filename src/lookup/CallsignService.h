#pragma once
// Looking any callsign up at the online callsign service (Rufbox) with the user's own account.
// Nothing of the answer is kept: the caller shows the returned text in a message box.

#include "lookup/HttpClient.h"

#include <QString>

#include <stdexcept>

namespace quendra {

// Raised when the service's answer is no readable XML document; the message is German.
class ECallsignServiceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char16_t* kCallsignServiceNoAccount =
    u"Gültige Nutzerdaten für Rufbox eintragen...";
inline constexpr const char16_t* kCallsignServiceNoCallsign = u"Kein Rufzeichen angegeben...";
inline constexpr const char16_t* kCallsignServiceNoData =
    u"Die Antwort von Rufbox enthält keine Rufzeichendaten...";

// The text to show for the service's Answer to a look-up of Callsign: the not-known message
// when the answer holds "Error" anywhere, else the four lines (CR-separated) of the answer's
// first Callsign element. Raises ECallsignServiceError for malformed XML, for elements nested
// deeper than 32 levels and for an answer longer than 262144 characters (the service's are a
// few thousand).
QString CallsignServiceAnswerText(const QString& Answer, const QString& Callsign);

// Asks the service at serviceUrl (its XML interface, ".../xml/current/") for Callsign and
// returns the text to show. An empty Callsign gives its message without a request.
// Raises EHttpError (network, TLS, HTTP) and ECallsignServiceError (malformed XML); neither
// message holds the request's address, which carries the password.
QString QueryCallsignService(const QString& UserName, const QString& Password,
                             const QString& Callsign, const QString& serviceUrl,
                             const HttpClientOptions& options = {});

// The whole "Rufbox Abfrage" command: refuses an incomplete account without a request, then
// runs QueryCallsignService. Returns the text to show; raises as QueryCallsignService does.
QString LookUpAtCallsignService(const QString& UserName, const QString& Password,
                                const QString& Callsign, const QString& serviceUrl,
                                const HttpClientOptions& options = {});

} // namespace quendra

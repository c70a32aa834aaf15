#pragma once
// The three station look-ups as the program asks them: the register for a callsign, the address
// of a station's site, the callsign service with the user's account. Each runs off the owner's
// thread through the look-up controller, one at a time; its answer, or the German text of its
// failure, is handed to the owner's thread.

#include "lookup/Geocoding.h"
#include "lookup/HttpClientOptions.h"
#include "lookup/LookupController.h"

#include <QObject>

#include <functional>
#include <optional>

namespace quendra {

struct TOM;
struct TServiceSettings;

class TStationLookups final : public QObject
{
public:
    // Services: the addresses asked, as they are when a look-up starts; borrowed, outlives this.
    explicit TStationLookups(const TServiceSettings& Services, QObject* Parent = nullptr);

    // For the status line, the outcome runner and the wait for modal boxes.
    TLookupController& Controller() { return FController; }
    bool Busy() const { return FController.Busy(); }
    // The running look-up ends unanswered: nothing of it reaches its callbacks.
    void Cancel() { FController.Cancel(); }
    // Options of the HTTP clients (tests trust their own certificate authority).
    void SetHttpOptions(const HttpClientOptions& Options) { FOptions = Options; }

    // Each returns false, starting nothing, while a look-up runs. The callbacks run on the
    // owner's thread. A failure the register query raises is raised again from its outcome.
    bool QueryRegister(const QString& Callsign,
                       std::function<void(const TOM& Result, const QString& Message)> Done);
    // Found: the first place of the answer, nothing when none was found.
    bool SearchAddress(const QString& Callsign, const QString& Address,
                       std::function<void(const std::optional<TFoundPlace>& Place)> Found,
                       std::function<void(const QString& Failure)> Failed);
    bool QueryCallsignService(const QString& User, const QString& Password,
                              const QString& Callsign,
                              std::function<void(const QString& Answer)> Answered,
                              std::function<void(const QString& Failure)> Failed);

private:
    const TServiceSettings& FServices;
    HttpClientOptions FOptions;
    TLookupController FController;
};

} // namespace quendra

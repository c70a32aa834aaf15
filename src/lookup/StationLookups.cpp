#include "lookup/StationLookups.h"

#include "lookup/CallsignService.h"
#include "lookup/LookupFailure.h"
#include "lookup/RegisterQuery.h"
#include "lookup/ServiceSettings.h"
#include "stations/Callsign.h"
#include "stations/StationList.h"

namespace quendra {

TStationLookups::TStationLookups(const TServiceSettings& Services, QObject* Parent)
    : QObject(Parent), FServices(Services)
{
}

bool TStationLookups::QueryRegister(
    const QString& Callsign, std::function<void(const TOM& Result, const QString& Message)> Done)
{
    auto work = [Callsign, Done = std::move(Done),
                 url = FServices.RegisterPageUrl()](const HttpClientOptions& options) {
        TOM result{};
        const QString message = quendra::QueryRegister(Callsign, result, url, options);
        return TLookupController::TOutcome([Done, result, message] { Done(result, message); });
    };
    FController.SetOptions(FOptions);
    return FController.Start(QStringLiteral("Frage das Register nach %1...").arg(Callsign),
                             std::move(work));
}

bool TStationLookups::SearchAddress(
    const QString& Callsign, const QString& Address,
    std::function<void(const std::optional<TFoundPlace>& Place)> Found,
    std::function<void(const QString& Failure)> Failed)
{
    auto work = [Address, Found = std::move(Found), Failed = std::move(Failed),
                 url = FServices.GeocodingSearchUrl()](const HttpClientOptions& options) {
        try {
            const std::optional<TFoundPlace> place =
                FirstPlaceOf(quendra::SearchAddress(Address, url, options));
            return TLookupController::TOutcome([Found, place] { Found(place); });
        } catch (const std::exception& e) {
            const QString text = LookupFailureText(TLookupService::lsGeocoding, e);
            return TLookupController::TOutcome([Failed, text] { Failed(text); });
        }
    };
    FController.SetOptions(FOptions);
    return FController.Start(QStringLiteral("Suche die Adresse von %1...").arg(Callsign),
                             std::move(work));
}

bool TStationLookups::QueryCallsignService(const QString& User, const QString& Password,
                                           const QString& Callsign,
                                           std::function<void(const QString& Answer)> Answered,
                                           std::function<void(const QString& Failure)> Failed)
{
    auto work = [User, Password, Callsign, Answered = std::move(Answered),
                 Failed = std::move(Failed),
                 url = FServices.CallsignServiceXmlUrl()](const HttpClientOptions& options) {
        try {
            const QString text =
                quendra::QueryCallsignService(User, Password, Callsign, url, options);
            return TLookupController::TOutcome([Answered, text] { Answered(text); });
        } catch (const std::exception& e) {
            const QString text = LookupFailureText(TLookupService::lsCallsignService, e);
            return TLookupController::TOutcome([Failed, text] { Failed(text); });
        }
    };
    FController.SetOptions(FOptions);
    return FController.Start(
        QStringLiteral("Frage Rufbox nach %1...").arg(UpperCaseCallsign(Callsign)),
        std::move(work));
}

} // namespace quendra

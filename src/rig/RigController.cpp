#include "rig/RigController.h"

#include "rig/RigDevice.h"

namespace quendra::rig {

namespace {

bool Same(const std::optional<TRigReading>& a, const TRigReading& b)
{
    return a && a->FrequencyHz == b.FrequencyHz && a->Mode == b.Mode;
}

} // namespace

TRigController::TRigController(QObject* Parent)
    : TRigController(std::make_shared<TRigDevice>(), Parent)
{
}

TRigController::TRigController(std::shared_ptr<TRigDevice> Rig, QObject* Parent)
    : TDeviceLink(TDeviceKind::Transceiver, Rig, Parent), FRig(std::move(Rig))
{
}

TRigController::~TRigController()
{
    StopThread();
}

TDeviceLink::TResult TRigController::Taken(const TRigReading& Reading)
{
    return [this, Reading] {
        if (Same(FReading, Reading))
            return;
        FReading = Reading;
        emit ReadingChanged();
    };
}

TDeviceLink::TJob TRigController::PollJob()
{
    return [this, rig = FRig]() -> TResult { return Taken(rig->Read()); };
}

std::optional<QString> TRigController::Tune(double FrequencyHz, const QString& Mode)
{
    if (!Connected())
        return QStringLiteral("Kein Transceiver verbunden: er kann nicht abgestimmt werden.");
    Run([this, rig = FRig, FrequencyHz, Mode]() -> TResult {
        rig->Tune(FrequencyHz, Mode);
        return Taken(rig->Read());
    });
    return std::nullopt;
}

void TRigController::Cleared()
{
    if (!FReading)
        return;
    FReading.reset();
    emit ReadingChanged();
}

} // namespace quendra::rig

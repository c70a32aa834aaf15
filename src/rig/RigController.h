#pragma once
// The transceiver as the window sees it: frequency and mode, read about once a second.

#include "rig/DeviceLink.h"
#include "rig/RigReading.h"

#include <QString>

#include <optional>

namespace quendra::rig {

class TRigDevice;

class TRigController final : public TDeviceLink
{
    Q_OBJECT

public:
    explicit TRigController(QObject* Parent = nullptr);
    ~TRigController() override;

    // The last reading while connected; nothing otherwise.
    const std::optional<TRigReading>& Reading() const { return FReading; }

    // Tunes the radio to the frequency and, unless empty, Hamlib's mode ("CW", "USB").
    // Returns why it cannot (no radio connected: German text), nothing when the command went
    // to the radio; its own failures come as CommandFailed. The next reading shows the result.
    std::optional<QString> Tune(double FrequencyHz, const QString& Mode);

signals:
    void ReadingChanged();

protected:
    TJob PollJob() override;
    void Cleared() override;

private:
    TRigController(std::shared_ptr<TRigDevice> Rig, QObject* Parent);
    // The result that takes a reading on this thread (device thread: only builds it).
    TResult Taken(const TRigReading& Reading);

    std::shared_ptr<TRigDevice> FRig;
    std::optional<TRigReading> FReading;
};

} // namespace quendra::rig

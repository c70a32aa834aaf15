#pragma once
// The transceiver over Hamlib: opened on its thread, asked for frequency and mode.

#include "rig/HamlibDevice.h"
#include "rig/RigReading.h"

struct s_rig;

namespace quendra::rig {

class TRigDevice final : public THamlibDevice
{
public:
    TRigDevice() = default;
    ~TRigDevice() override { Close(); }
    TRigDevice(const TRigDevice&) = delete;
    TRigDevice& operator=(const TRigDevice&) = delete;

    void Open(const TDeviceSettings& Settings) override;
    void Close() noexcept override;
    bool IsOpen() const override { return FRig != nullptr; }

    // Frequency and mode of the current VFO. Raises EHamlibError; a radio that cannot tell
    // its mode gives an empty one.
    TRigReading Read();
    // Sets the current VFO's frequency and, unless Mode is empty, its mode by Hamlib's name
    // ("USB", "CW", "PKTUSB") with the radio's usual passband. Raises EHamlibError.
    void Tune(double FrequencyHz, const QString& Mode);

private:
    s_rig* FRig = nullptr;
};

} // namespace quendra::rig

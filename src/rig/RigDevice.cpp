#include "rig/RigDevice.h"

#include "rig/HamlibOpen.h"

namespace quendra::rig {

namespace {

struct TRigApi
{
    using THandle = RIG;
    static constexpr TDeviceKind Kind = TDeviceKind::Transceiver;
    static constexpr const char* PathnameToken = "rig_pathname";
    static RIG* Init(int Model) { return rig_init(rig_model_t(Model)); }
    static token_t TokenLookup(RIG* Rig, const char* Name) { return rig_token_lookup(Rig, Name); }
    static int SetConf(RIG* Rig, token_t Token, const char* Value)
    {
        return rig_set_conf(Rig, Token, Value);
    }
    static int Open(RIG* Rig) { return rig_open(Rig); }
    static void Cleanup(RIG* Rig) { rig_cleanup(Rig); }
};

} // namespace

void TRigDevice::Open(const TDeviceSettings& Settings)
{
    Close();
    FRig = OpenHamlib<TRigApi>(Settings);
}

void TRigDevice::Close() noexcept
{
    if (!FRig)
        return;
    rig_close(FRig);
    rig_cleanup(FRig);
    FRig = nullptr;
}

TRigReading TRigDevice::Read()
{
    if (!FRig)
        throw EHamlibError(RIG_EIO, QStringLiteral("Der Transceiver ist nicht verbunden."));
    freq_t frequency = 0;
    CheckHamlib(rig_get_freq(FRig, RIG_VFO_CURR, &frequency));
    TRigReading reading;
    reading.FrequencyHz = frequency;
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    const int result = rig_get_mode(FRig, RIG_VFO_CURR, &mode, &width);
    if (result != RIG_OK) {
        const EHamlibError error(result, HamlibErrorText(result));
        if (error.ConnectionLost())
            throw error;
        mode = RIG_MODE_NONE; // a radio that cannot tell its mode still has a frequency
    }
    if (mode != RIG_MODE_NONE) {
        reading.Mode = QString::fromLatin1(rig_strrmode(mode));
        reading.AdifMode = AdifMode(mode);
    }
    return reading;
}

void TRigDevice::Tune(double FrequencyHz, const QString& Mode)
{
    if (!FRig)
        throw EHamlibError(RIG_EIO, QStringLiteral("Der Transceiver ist nicht verbunden."));
    CheckHamlib(rig_set_freq(FRig, RIG_VFO_CURR, freq_t(FrequencyHz)));
    if (Mode.isEmpty())
        return;
    const rmode_t mode = rig_parse_mode(Mode.toLatin1().constData());
    if (mode == RIG_MODE_NONE)
        throw EHamlibError(RIG_EINVAL,
                           QStringLiteral("Hamlib kennt die Betriebsart \"%1\" nicht.").arg(Mode));
    CheckHamlib(rig_set_mode(FRig, RIG_VFO_CURR, mode, RIG_PASSBAND_NORMAL));
}

} // namespace quendra::rig

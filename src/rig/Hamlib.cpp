#include "rig/Hamlib.h"

#include "rig/HamlibLibrary.h"

#include <hamlib/rig.h>
#include <hamlib/rotator.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace quendra::rig {

namespace {

TPortKind PortKind(rig_port_t Port)
{
    switch (Port) {
    case RIG_PORT_NONE:
        return TPortKind::None;
    case RIG_PORT_SERIAL:
        return TPortKind::Serial;
    case RIG_PORT_NETWORK:
    case RIG_PORT_UDP_NETWORK:
        return TPortKind::Network;
    default:
        return TPortKind::Other;
    }
}

QString Text(const char* Value)
{
    return Value ? QString::fromUtf8(Value).trimmed() : QString();
}

int AddRig(const rig_caps* Caps, rig_ptr_t Data)
{
    static_cast<std::vector<TDeviceModel>*>(Data)->push_back(
        {int(Caps->rig_model), Text(Caps->mfg_name), Text(Caps->model_name),
         PortKind(Caps->port_type), Caps->serial_rate_min, Caps->serial_rate_max});
    return 1; // go on
}

int AddRotator(const rot_caps* Caps, rig_ptr_t Data)
{
    static_cast<std::vector<TDeviceModel>*>(Data)->push_back(
        {int(Caps->rot_model), Text(Caps->mfg_name), Text(Caps->model_name),
         PortKind(Caps->port_type), Caps->serial_rate_min, Caps->serial_rate_max});
    return 1;
}

std::vector<TDeviceModel> ReadModels(TDeviceKind Kind)
{
    if (!HamlibLibrary().Load())
        return {}; // HamlibMissing() tells why
    PrepareHamlib();
    std::vector<TDeviceModel> models;
    if (Kind == TDeviceKind::Transceiver)
        rig_list_foreach(AddRig, &models);
    else
        rot_list_foreach(AddRotator, &models);
    std::sort(models.begin(), models.end(), [](const TDeviceModel& a, const TDeviceModel& b) {
        if (const int maker = a.Maker.compare(b.Maker, Qt::CaseInsensitive); maker != 0)
            return maker < 0;
        if (const int name = a.Name.compare(b.Name, Qt::CaseInsensitive); name != 0)
            return name < 0;
        return a.Model < b.Model;
    });
    return models;
}

} // namespace

QString HamlibMissing()
{
    return HamlibLibrary().Error();
}

void PrepareHamlib()
{
    if (TLoadedLibrary& library = HamlibLibrary(); !library.Load())
        throw EHamlibError(RIG_ENIMPL, library.Error());
    static std::once_flag once;
    std::call_once(once, [] {
        // Hamlib writes its trace to stderr unless told otherwise; the program reports
        // failures itself, in German.
        rig_set_debug(RIG_DEBUG_NONE);
        rig_load_all_backends();
        rot_load_all_backends();
    });
}

const std::vector<TDeviceModel>& DeviceModels(TDeviceKind Kind)
{
    static const std::vector<TDeviceModel> rigs = ReadModels(TDeviceKind::Transceiver);
    static const std::vector<TDeviceModel> rotators = ReadModels(TDeviceKind::Rotator);
    return Kind == TDeviceKind::Transceiver ? rigs : rotators;
}

const TDeviceModel* FindModel(TDeviceKind Kind, int Model)
{
    for (const TDeviceModel& model : DeviceModels(Kind))
        if (model.Model == Model)
            return &model;
    return nullptr;
}

EHamlibError::EHamlibError(int Code, const QString& Text)
    : std::runtime_error(Text.toStdString()), FCode(std::abs(Code)), FText(Text)
{
}

bool EHamlibError::ConnectionLost() const
{
    switch (FCode) {
    case RIG_ETIMEOUT:
    case RIG_EIO:
    case RIG_EPROTO:
    case RIG_EINTERNAL:
    case RIG_BUSERROR:
    case RIG_BUSBUSY:
    case RIG_EPOWER:
        return true;
    default:
        return false;
    }
}

QString HamlibErrorText(int Code)
{
    const int code = std::abs(Code);
    QString text;
    switch (code) {
    case RIG_EINVAL:
        text = QStringLiteral("Ungültiger Wert.");
        break;
    case RIG_ECONF:
        text = QStringLiteral("Ungültige Einstellung (Port, Geschwindigkeit oder Modell).");
        break;
    case RIG_ENOMEM:
        text = QStringLiteral("Kein Speicher mehr frei.");
        break;
    case RIG_ENIMPL:
    case RIG_ENAVAIL:
    case RIG_EDEPRECATED:
        text = QStringLiteral("Das Gerät kann das nicht.");
        break;
    case RIG_ETIMEOUT:
        text = QStringLiteral("Das Gerät antwortet nicht (Zeitüberschreitung).");
        break;
    case RIG_EIO:
        text = QStringLiteral("Ein-/Ausgabefehler: das Gerät, der Port oder der Dienst ist nicht "
                              "erreichbar.");
        break;
    case RIG_EINTERNAL:
        text = QStringLiteral("Interner Fehler von Hamlib.");
        break;
    case RIG_EPROTO:
        text = QStringLiteral("Das Gerät antwortet unverständlich (Protokollfehler).");
        break;
    case RIG_ERJCTED:
        text = QStringLiteral("Das Gerät hat den Befehl abgelehnt.");
        break;
    case RIG_ETRUNC:
        text = QStringLiteral("Der Wert wurde gekürzt.");
        break;
    case RIG_ENTARGET:
    case RIG_EVFO:
        text = QStringLiteral("Der VFO lässt sich so nicht ansprechen.");
        break;
    case RIG_BUSERROR:
    case RIG_BUSBUSY:
        text = QStringLiteral("Störung auf der Leitung zum Gerät.");
        break;
    case RIG_EARG:
    case RIG_EDOM:
        text = QStringLiteral("Wert außerhalb des zulässigen Bereichs.");
        break;
    case RIG_ESECURITY:
        text = QStringLiteral("Zugriff verweigert.");
        break;
    case RIG_EPOWER:
        text = QStringLiteral("Das Gerät ist ausgeschaltet.");
        break;
    default:
        text = QStringLiteral("Unbekannter Fehler.");
        break;
    }
    return text + QStringLiteral(" (Hamlib-Fehler %1)").arg(code);
}

} // namespace quendra::rig

#pragma once
// What the program takes from Hamlib besides the devices themselves: its list of models, by
// maker and name, and German texts for its error codes. The list comes from Hamlib's built-in
// tables; no device is touched, so any thread may read it.

#include <QString>

#include <stdexcept>
#include <vector>

namespace quendra::rig {

enum class TDeviceKind { Transceiver, Rotator };

// How a model is reached: its port is a serial device, host:port of a daemon, something else
// (a file, USB), or it has none (Hamlib's dummies).
enum class TPortKind { None, Serial, Network, Other };

struct TDeviceModel
{
    int Model = 0; // Hamlib's model number, as settings.xml keeps it
    QString Maker;
    QString Name;
    TPortKind Port = TPortKind::None;
    int SerialRateMin = 0;
    int SerialRateMax = 0;

    QString Title() const { return Maker + u' ' + Name; }
};

// Hamlib's models of that kind, sorted by maker and name (case ignored). Built once, loading
// Hamlib; empty when it is missing.
const std::vector<TDeviceModel>& DeviceModels(TDeviceKind Kind);
// The model with that number, or null.
const TDeviceModel* FindModel(TDeviceKind Kind, int Model);

// Empty when Hamlib is there (loading it); else a German text of what is missing.
QString HamlibMissing();

// Registers every Hamlib backend and silences Hamlib's own output, once per process. Every
// thread calls it before it makes a device: backends registered later would change Hamlib's
// tables while another thread reads them. Throws EHamlibError with HamlibMissing()'s text when
// Hamlib is missing.
void PrepareHamlib();

// A failed Hamlib call: its code (Hamlib's, positive) and a German text for the user.
class EHamlibError : public std::runtime_error
{
public:
    EHamlibError(int Code, const QString& Text);
    int Code() const { return FCode; }
    const QString& Text() const { return FText; }
    // The device or the line to it is gone or does not answer: the connection must be made
    // anew. Other failures (a value refused, a function missing) leave it standing.
    bool ConnectionLost() const;

private:
    int FCode;
    QString FText;
};

// German text of a Hamlib return code (negative as returned, or positive), with Hamlib's own
// short text after it.
QString HamlibErrorText(int Code);

} // namespace quendra::rig

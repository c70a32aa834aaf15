#pragma once
// The settings of one device on the settings tab: Hamlib's model by maker and name ("kein" by
// default), the port, the serial speed where the model has one, further Hamlib options,
// "Verbinden" and "Trennen", and the status of the connection. Hamlib's models are listed when
// the panel is first shown (which loads Hamlib), not when it is made.

#include "rig/DeviceSettings.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quendra::rig {

class TDeviceLink;

class TDevicePanel final : public QWidget
{
    Q_OBJECT

public:
    // Borrows Link, which must outlive the panel. The controls' object names begin with Prefix
    // ("RigModel", "RotatorConnect", ...).
    TDevicePanel(TDeviceLink& Link, const QString& Prefix, QWidget* Parent = nullptr);

    // What the controls hold; Connect is whether the device is to be connected. Before the
    // models are listed (or without Hamlib) the model is the one last given to Show.
    TDeviceSettings Entered() const;
    void Show(const TDeviceSettings& Settings);

    // Colours a label that shows the link's state: red for a failure, green when connected,
    // the ordinary text colour otherwise.
    static void ColourStatus(QLabel& Label, const TDeviceLink& Link);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // Lists Hamlib's models in the controls, once; without Hamlib the status says what is
    // missing and "Verbinden" is disabled.
    void ListModels();
    void SelectModel(int Model);
    void MakerChanged();
    void ModelChanged();
    void ShowStatus();

    TDeviceLink& FLink;
    QComboBox* FMaker = nullptr;
    QComboBox* FModel = nullptr;
    QLineEdit* FPort = nullptr;
    QComboBox* FSpeed = nullptr;
    QLineEdit* FOptions = nullptr;
    QPushButton* FConnect = nullptr;
    QPushButton* FDisconnect = nullptr;
    QLabel* FStatus = nullptr;
    bool FListed = false; // ListModels ran
    QString FMissing;     // what ListModels found missing of Hamlib
    int FShownModel = 0;  // the model of the last Show, until the models are listed
};

} // namespace quendra::rig

#pragma once
// The DX cluster's group on the settings tab: the node (host and port), the password where the
// node wants one, "Verbinden" and "Trennen", and the connection's status. The login is the own
// callsign of the settings tab.

#include "cluster/ClusterSettings.h"

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quendra::cluster {

class TClusterClient;

class TClusterSettingsPanel final : public QGroupBox
{
    Q_OBJECT

public:
    // Borrows Client, which must outlive the panel.
    explicit TClusterSettingsPanel(TClusterClient& Client, QWidget* Parent = nullptr);

    // What the controls hold (no callsign); Connect is whether the node is to be connected.
    TClusterSettings Entered() const;
    void Show(const TClusterSettings& Settings);

signals:
    // "Verbinden" with the settings entered, and "Trennen".
    void ConnectClicked(const quendra::cluster::TClusterSettings& Settings);
    void DisconnectClicked();

private:
    QLineEdit* FHost;
    QLineEdit* FPort;
    QLineEdit* FPassword;
    QLabel* FStatus;
    bool FConnect = false;
};

} // namespace quendra::cluster

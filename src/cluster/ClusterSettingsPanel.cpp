/*
 * Builds the form for the node's address and password and passes clicks on as signals; it opens no
 * connection itself. Values go in through Show() and come out through Entered(), while the status
 * label follows the client's StatusChanged. FConnect has no control of its own: it holds the last
 * button pressed or the value last shown, and Entered() reports it as Connect.
 */
#include "cluster/ClusterSettingsPanel.h"

#include "cluster/ClusterClient.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quendra::cluster {

TClusterSettingsPanel::TClusterSettingsPanel(TClusterClient& Client, QWidget* Parent)
    : QGroupBox(QStringLiteral("DX-Cluster"), Parent)
{
    setObjectName(QStringLiteral("ClusterSettings"));
    auto* form = new QFormLayout(this);
    FHost = new QLineEdit(this);
    FHost->setObjectName(QStringLiteral("ClusterHost"));
    FHost->setPlaceholderText(QStringLiteral("z. B. dxc.example.org"));
    FPort = new QLineEdit(this);
    FPort->setObjectName(QStringLiteral("ClusterPort"));
    // The validator lets unfinished input such as an empty field stand, so Entered() can still
    // yield port 0.
    FPort->setValidator(new QIntValidator(1, 65535, FPort));
    FPort->setMaximumWidth(FPort->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("ClusterPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText(QStringLiteral("nur wenn der Knoten eines verlangt"));
    form->addRow(QStringLiteral("Knoten:"), FHost);
    form->addRow(QStringLiteral("Port:"), FPort);
    form->addRow(QStringLiteral("Passwort:"), FPassword);

    auto* buttons = new QHBoxLayout;
    auto* connectButton = new QPushButton(QStringLiteral("Verbinden"), this);
    connectButton->setObjectName(QStringLiteral("ClusterConnect"));
    auto* disconnectButton = new QPushButton(QStringLiteral("Trennen"), this);
    disconnectButton->setObjectName(QStringLiteral("ClusterDisconnect"));
    buttons->addWidget(connectButton);
    buttons->addWidget(disconnectButton);
    buttons->addStretch(1);
    form->addRow(buttons);
    FStatus = new QLabel(
        Client.Status().isEmpty() ? QStringLiteral("Nicht verbunden") : Client.Status(), this);
    FStatus->setObjectName(QStringLiteral("ClusterSettingsStatus"));
    FStatus->setWordWrap(true);
    // QLabel would otherwise guess the format and render a status that looks like HTML as rich
    // text.
    FStatus->setTextFormat(Qt::PlainText);
    form->addRow(FStatus);

    connect(&Client, &TClusterClient::StatusChanged, FStatus, &QLabel::setText);
    connect(connectButton, &QPushButton::clicked, this, [this] {
        // Set before Entered() is called, so the settings sent with the signal already have
        // Connect true.
        FConnect = true;
        emit ConnectClicked(Entered());
    });
    connect(disconnectButton, &QPushButton::clicked, this, [this] {
        FConnect = false;
        emit DisconnectClicked();
    });
}

TClusterSettings TClusterSettingsPanel::Entered() const
{
    TClusterSettings settings;
    settings.Host = FHost->text().trimmed();
    settings.Port = FPort->text().toInt();
    settings.Password = FPassword->text();
    settings.Connect = FConnect;
    return settings;
}

// Fills the controls without emitting either of the panel's signals, so showing stored settings
// does not ask for a connection. Port 0 becomes an empty field, which Entered() reads back as 0.
void TClusterSettingsPanel::Show(const TClusterSettings& Settings)
{
    FHost->setText(Settings.Host);
    FPort->setText(Settings.Port > 0 ? QString::number(Settings.Port) : QString());
    FPassword->setText(Settings.Password);
    FConnect = Settings.Connect;
}

} // namespace quendra::cluster

#include "rig/DevicePanel.h"

#include "rig/DeviceLink.h"
#include "rig/Hamlib.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace quendra::rig {

namespace {

constexpr int kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

template <typename T> T* Named(T* Widget, const QString& Prefix, const char* Name)
{
    Widget->setObjectName(Prefix + QLatin1String(Name));
    return Widget;
}

} // namespace

TDevicePanel::TDevicePanel(TDeviceLink& Link, const QString& Prefix, QWidget* Parent)
    : QWidget(Parent), FLink(Link)
{
    setObjectName(Prefix + QStringLiteral("Panel"));
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    FMaker = Named(new QComboBox(this), Prefix, "Maker");
    FModel = Named(new QComboBox(this), Prefix, "Model");
    FPort = Named(new QLineEdit(this), Prefix, "Port");
    FSpeed = Named(new QComboBox(this), Prefix, "Speed");
    FOptions = Named(new QLineEdit(this), Prefix, "Options");
    FOptions->setPlaceholderText(QStringLiteral("Name=Wert, … (optional)"));
    FOptions->setToolTip(QStringLiteral("Weitere Einstellungen für Hamlib, z. B. timeout=2000 "
                                        "oder beim Rotor min_az=0,max_az=450"));
    form->addRow(QStringLiteral("Hersteller"), FMaker);
    form->addRow(QStringLiteral("Modell"), FModel);
    form->addRow(QStringLiteral("Port"), FPort);
    form->addRow(QStringLiteral("Geschwindigkeit"), FSpeed);
    form->addRow(QStringLiteral("Optionen"), FOptions);

    FConnect = Named(new QPushButton(QStringLiteral("Verbinden"), this), Prefix, "Connect");
    FDisconnect = Named(new QPushButton(QStringLiteral("Trennen"), this), Prefix, "Disconnect");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FConnect);
    buttons->addWidget(FDisconnect);
    buttons->addStretch(1);
    FStatus = Named(new QLabel(this), Prefix, "Status");
    FStatus->setWordWrap(true);
    FStatus->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(FStatus);

    FMaker->addItem(QStringLiteral("kein"));
    FSpeed->addItem(QStringLiteral("Standard"), 0);
    for (const int speed : kSpeeds)
        FSpeed->addItem(QString::number(speed), speed);

    MakerChanged();
    connect(FMaker, &QComboBox::currentIndexChanged, this, [this] { MakerChanged(); });
    connect(FModel, &QComboBox::currentIndexChanged, this, [this] { ModelChanged(); });
    connect(FConnect, &QPushButton::clicked, this, [this] {
        TDeviceSettings settings = Entered();
        settings.Connect = true;
        FLink.SetSettings(settings);
        FLink.Connect();
    });
    connect(FDisconnect, &QPushButton::clicked, this, [this] { FLink.Disconnect(); });
    connect(&FLink, &TDeviceLink::StatusChanged, this, [this] { ShowStatus(); });
    ShowStatus();
}

void TDevicePanel::showEvent(QShowEvent* Event)
{
    ListModels();
    QWidget::showEvent(Event);
}

void TDevicePanel::ListModels()
{
    if (FListed)
        return;
    FListed = true;
    FMissing = HamlibMissing();
    if (!FMissing.isEmpty()) {
        FConnect->setEnabled(false);
        ShowStatus();
        return;
    }
    {
        const QSignalBlocker block(FMaker);
        QString last;
        for (const TDeviceModel& model : DeviceModels(FLink.Kind()))
            if (model.Maker.compare(last, Qt::CaseInsensitive) != 0) {
                FMaker->addItem(model.Maker);
                last = model.Maker;
            }
    }
    SelectModel(FShownModel);
}

void TDevicePanel::SelectModel(int Model)
{
    const TDeviceModel* model = FindModel(FLink.Kind(), Model);
    FMaker->setCurrentIndex(model ? std::max(0, FMaker->findText(model->Maker)) : 0);
    if (model)
        FModel->setCurrentIndex(std::max(0, FModel->findData(model->Model)));
}

void TDevicePanel::MakerChanged()
{
    const QSignalBlocker block(FModel);
    FModel->clear();
    if (FMaker->currentIndex() > 0) {
        const QString maker = FMaker->currentText();
        for (const TDeviceModel& model : DeviceModels(FLink.Kind()))
            if (model.Maker.compare(maker, Qt::CaseInsensitive) == 0)
                FModel->addItem(model.Name, model.Model);
    }
    FModel->setEnabled(FModel->count() > 0);
    ModelChanged();
}

void TDevicePanel::ModelChanged()
{
    const TDeviceModel* model =
        FModel->count() > 0 ? FindModel(FLink.Kind(), FModel->currentData().toInt()) : nullptr;
    const TPortKind port = model ? model->Port : TPortKind::None;
    FPort->setEnabled(port != TPortKind::None);
    FSpeed->setEnabled(port == TPortKind::Serial);
    FOptions->setEnabled(model != nullptr);
    const bool rig = FLink.Kind() == TDeviceKind::Transceiver;
    FPort->setPlaceholderText(
        port == TPortKind::Serial ? QStringLiteral("/dev/ttyUSB0")
        : port == TPortKind::Network
            ? (rig ? QStringLiteral("localhost:4532") : QStringLiteral("localhost:4533"))
            : QString());
    // Only the speeds the model can run at.
    if (model && model->Port == TPortKind::Serial)
        for (int i = 1; i < FSpeed->count(); ++i) {
            const int speed = FSpeed->itemData(i).toInt();
            const bool fits = (model->SerialRateMin <= 0 || speed >= model->SerialRateMin) &&
                              (model->SerialRateMax <= 0 || speed <= model->SerialRateMax);
            if (auto* items = qobject_cast<QStandardItemModel*>(FSpeed->model()))
                items->item(i)->setEnabled(fits);
        }
}

TDeviceSettings TDevicePanel::Entered() const
{
    TDeviceSettings settings;
    if (!FListed || !FMissing.isEmpty())
        settings.Model = FShownModel;
    else
        settings.Model = FModel->count() > 0 ? FModel->currentData().toInt() : 0;
    settings.Port = FPort->text().trimmed();
    settings.Speed = FSpeed->currentData().toInt();
    settings.Options = FOptions->text().trimmed();
    settings.Connect = FLink.Wanted();
    return settings;
}

void TDevicePanel::Show(const TDeviceSettings& Settings)
{
    FShownModel = Settings.Model;
    if (FListed)
        SelectModel(Settings.Model);
    FPort->setText(Settings.Port);
    FSpeed->setCurrentIndex(std::max(0, FSpeed->findData(Settings.Speed)));
    FOptions->setText(Settings.Options);
}

void TDevicePanel::ColourStatus(QLabel& Label, const TDeviceLink& Link)
{
    // Through the palette, not a style sheet: a style sheet would drop the window's font.
    QPalette palette = Label.palette();
    const QWidget* parent = Label.parentWidget();
    palette.setColor(QPalette::WindowText, Link.Fault()       ? QColor(200, 0, 0)
                                           : Link.Connected() ? QColor(0, 120, 0)
                                           : parent ? parent->palette().color(QPalette::WindowText)
                                                    : QColor(Qt::black));
    Label.setPalette(palette);
}

void TDevicePanel::ShowStatus()
{
    if (!FMissing.isEmpty()) {
        FStatus->setText(FMissing);
        QPalette palette = FStatus->palette();
        palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
        FStatus->setPalette(palette);
        return;
    }
    FStatus->setText(FLink.StatusText());
    ColourStatus(*FStatus, FLink);
}

} // namespace quendra::rig

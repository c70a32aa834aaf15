/*
 * Brings country data into the main window: a box for choosing the file, a panel for the selected
 * station, and answers about calls for the logbook and the map. FCountries does the loading and
 * resolving; its signals lead back to ShowFile and ShowSelected, which build their texts anew from
 * its current state. At the start the file is read in the background and LoadFinished takes the
 * outcome, while the two buttons load through Use and get failures as exceptions. FNotLoaded
 * carries the reason for a missing file from LoadFinished to the label.
 */
#include "app/MainCountries.h"

#include "app/QuendraApplication.h"
#include "app/UserDialogs.h"
#include "logbook/logunit.h"
#include "settings/SettingsStore.h"
#include "stations/StationList.h"

#include <QDir>
#include <QDockWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace quendra {

namespace {

constexpr int kFileBoxWidth = 460;
// An empty value means Debian's file, the same as a missing key.
const QString kFileKey = QStringLiteral("Countries/File");
const QString kFilter = QStringLiteral("Länderdatei (*.csv *.dat *.CSV *.DAT)");

QString Quoted(const QString& FileName)
{
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(FileName));
}

} // namespace

TMainCountries::TMainCountries(const TCountryPlaces& Places, QObject* Parent)
    : QObject(Parent), FPlaces(Places)
{
    // Both builders run before the connections, because the connected methods write to the labels
    // made there.
    BuildSettingsBox();
    BuildPanel();
    connect(&FCountries, &TCountryController::StatusChanged, this, &TMainCountries::ShowSelected);
    connect(&FCountries, &TCountryController::FileChanged, this, [this] {
        ShowFile();
        ShowSelected();
    });
    connect(&FCountries, &TCountryController::LoadFinished, this, &TMainCountries::LoadFinished);
    ShowFile();
}

void TMainCountries::BuildSettingsBox()
{
    auto* box = new QGroupBox(QStringLiteral("Länderdatei"), FPlaces.SettingsSheet);
    box->setObjectName(QStringLiteral("GroupBoxCountries"));
    box->setFixedWidth(kFileBoxWidth);
    auto* layout = new QVBoxLayout(box);
    FileLabel = new QLabel(box);
    FileLabel->setObjectName(QStringLiteral("CountryFileLabel"));
    FileLabel->setWordWrap(true);
    FileLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(FileLabel);
    auto* buttons = new QHBoxLayout;
    ChooseButton = new QPushButton(QStringLiteral("Datei wählen..."), box);
    ChooseButton->setObjectName(QStringLiteral("CountryFileChooseButton"));
    DefaultButton = new QPushButton(QStringLiteral("Debians Datei"), box);
    DefaultButton->setObjectName(QStringLiteral("CountryFileDefaultButton"));
    buttons->addWidget(ChooseButton);
    buttons->addWidget(DefaultButton);
    layout->addLayout(buttons);
    // The click methods catch only ECountryFileError themselves; other exceptions, for instance
    // from writing the settings, go on to RunGuarded.
    connect(ChooseButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { ChooseFileClick(); }); });
    connect(DefaultButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { DefaultFileClick(); }); });

    // The third column, below what stands there already.
    if (auto* sheet = qobject_cast<QGridLayout*>(FPlaces.SettingsSheet->layout())) {
        constexpr int column = 2;
        int row = 0;
        // Stops at the first gap, even with filled rows below: if row 0 is taken, row 1 free and
        // row 2 taken, the box goes into row 1. The cluster's group searches the same column, so
        // the order of construction decides which of them stands higher.
        while (row < sheet->rowCount() && sheet->itemAtPosition(row, column))
            ++row;
        sheet->addWidget(box, row, column, Qt::AlignTop | Qt::AlignLeft);
    }
}

void TMainCountries::BuildPanel()
{
    Panel = new QDockWidget(QStringLiteral("Land"));
    Panel->setObjectName(QStringLiteral("CountryPanel"));
    StationLabel = new QLabel(Panel);
    StationLabel->setObjectName(QStringLiteral("CountryLabel"));
    StationLabel->setWordWrap(true);
    StationLabel->setTextFormat(Qt::PlainText);
    StationLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    StationLabel->setMargin(6);
    StationLabel->setMinimumWidth(180);
    Panel->setWidget(StationLabel);
    // The callback is optional; the panel and its label exist either way, so ShowSelected can
    // write to them.
    if (FPlaces.AddPanel)
        FPlaces.AddPanel(Panel);
    // Hidden until "Ansicht" shows it (then its place is kept): beside the map on a small screen
    // it would take the width the distance sentence needs.
    Panel->hide();
}

// The reason is cleared only after UseFile has returned. If it throws, the old reason stays for
// the label.
void TMainCountries::Use(const QString& FileName)
{
    FCountries.UseFile(FileName);
    FNotLoaded.clear();
}

void TMainCountries::LoadSettings()
{
    // Stays empty when the key is missing or reading throws, and empty asks for Debian's file.
    QString chosen;
    try {
        chosen = FPlaces.Settings->ReadString(kFileKey).value_or(QString());
    } catch (const ESettingsError&) {
        // The damaged settings file is reported once the window shows; Debian's file till then.
    }
    // Read beside the window's start; LoadFinished says what came of it.
    FCountries.LoadInBackground(chosen);
}

void TMainCountries::LoadFinished(const QString& ChosenFailed, const QString& NoneLoaded)
{
    // The two texts are independent: ChosenFailed gets a box of its own, NoneLoaded goes to the
    // label.
    if (!ChosenFailed.isEmpty()) {
        const QString message =
            ChosenFailed +
            QStringLiteral("\nStattdessen gilt die Länderdatei von Debian (hamradio-files).");
        // The window first: the load may end while it is still on its way.
        QTimer::singleShot(0, FPlaces.Window,
                           [this, message] { UserDialogs().ShowError(FPlaces.Window, message); });
    }
    // Said on the settings tab: without hamradio-files the program only knows no countries.
    FNotLoaded = NoneLoaded;
    // The label has to be written again here, since the reason has only just been stored. An empty
    // NoneLoaded also wipes an older reason.
    ShowFile();
}

// The file is loaded first and written to the settings only if that worked, so a file that cannot
// be read never replaces the stored choice. An empty name from the dialog changes nothing.
void TMainCountries::ChooseFileClick()
{
    const QString file = UserDialogs().GetOpenFileName(FPlaces.Window, kFilter);
    if (file.isEmpty())
        return;
    try {
        Use(file);
    } catch (const dxcc::ECountryFileError& e) {
        UserDialogs().ShowError(
            FPlaces.Window, QString::fromUtf8(e.what()) +
                                QStringLiteral("\nDie bisherige Länderdatei bleibt in Gebrauch."));
        return;
    }
    FPlaces.Settings->WriteString(kFileKey, file);
}

void TMainCountries::DefaultFileClick()
{
    try {
        Use({});
    } catch (const dxcc::ECountryFileError& e) {
        UserDialogs().ShowError(
            FPlaces.Window, QString::fromUtf8(e.what()) +
                                QStringLiteral("\nDie bisherige Länderdatei bleibt in Gebrauch."));
        return;
    }
    // The empty string overwrites the earlier choice, so the next LoadSettings asks for Debian's
    // file again.
    FPlaces.Settings->WriteString(kFileKey, QString());
}

void TMainCountries::ShowFile()
{
    // The settings sheet scrolls by the least heights of its controls, and a label's least
    // height knows nothing of its wrapped lines: it keeps the room of all of them.
    const auto keepLines = qScopeGuard([this] {
        // The guard runs on both ways out, after the text is set, so the height fits the new text.
        // The width is worked out from the box, whose width is fixed: with margins of 9 on each
        // side, 460 - 18 leaves 442 for the lines.
        const QMargins margins = FileLabel->parentWidget()->layout()->contentsMargins();
        FileLabel->setMinimumHeight(FileLabel->heightForWidth(
            FileLabel->parentWidget()->width() - margins.left() - margins.right()));
    });
    const auto& file = FCountries.File();
    if (!file) {
        FileLabel->setText(FNotLoaded.isEmpty()
                               ? QStringLiteral("Keine Länderdatei geladen.")
                               : QStringLiteral("Keine Länderdatei geladen: ") + FNotLoaded);
        return;
    }
    // An empty ChosenFile marks Debian's file as the one in use, whatever the settings say. After
    // a chosen file has failed, the two can differ.
    const QString origin = FCountries.ChosenFile().isEmpty()
                               ? QStringLiteral("Länderdatei von Debian (hamradio-files)")
                               : QStringLiteral("Eigene Länderdatei");
    const QString date = file->Date().isValid()
                             ? file->Date().toString(QStringLiteral("dd.MM.yyyy"))
                             : QStringLiteral("unbekannt");
    const std::size_t entities = file->Entities().size();
    // The arg call with several strings replaces all places in one pass, so a "%1" within the file
    // name stays as it is. Chained calls would fill it with the next value.
    FileLabel->setText(QStringLiteral("%1: %2\nStand %3, %4")
                           .arg(origin, Quoted(file->FileName()), date,
                                entities == 1 ? QStringLiteral("1 Land")
                                              : QStringLiteral("%1 Länder").arg(entities)));
}

TMainCountries::~TMainCountries()
{
    // The logbook may outlive the window: it must not ask a controller that is gone.
    if (FLogForm)
        FLogForm->SetCallInfoSource({});
}

void TMainCountries::SetLogForm(logbook::Tlogform* LogForm)
{
    if (FLogForm) {
        // The old form's destroyed signal must be cut off: it would otherwise set FLogForm to null
        // later, when that already points to the new form.
        disconnect(FLogForm, nullptr, this, nullptr);
        FLogForm->SetCallInfoSource({});
    }
    FLogForm = LogForm;
    FCountries.SetLog(FLogForm ? &FLogForm->Table() : nullptr);
    // The destroyed connection clears the pointer, so that neither the destructor nor a later
    // SetLogForm calls a form that no longer exists. With a null form the log is taken away from
    // FCountries as well.
    if (FLogForm) {
        FLogForm->SetCallInfoSource(FCountries.CallInfoSource());
        connect(FLogForm, &QObject::destroyed, this, [this] { FLogForm = nullptr; });
    }
}

// Gives nothing for a call without a country, which includes stations mobile at sea or in the air.
std::optional<osm::TGeoPoint> TMainCountries::EntityPoint(QStringView Callsign) const
{
    const dxcc::TResolution resolution = FCountries.Resolve(Callsign);
    if (!resolution)
        return std::nullopt;
    return osm::TGeoPoint{resolution.Longitude, resolution.Latitude};
}

QString TMainCountries::Describe(const QString& Callsign) const
{
    if (Callsign.trimmed().isEmpty())
        return {};
    const dxcc::TResolution r = FCountries.Resolve(Callsign);
    QStringList lines{Callsign.trimmed()};
    // Tested before the failed resolution, so that a missing file is named as the cause instead of
    // an unknown country.
    if (!FCountries.File()) {
        lines << QStringLiteral("Keine Länderdatei geladen");
    } else if (!r) {
        lines << (r.Why == dxcc::TNoEntity::MaritimeMobile
                      ? QStringLiteral("Maritim mobil: kein Land")
                  : r.Why == dxcc::TNoEntity::AeronauticalMobile
                      ? QStringLiteral("Aeronautisch mobil: kein Land")
                      : QStringLiteral("Land unbekannt"));
    } else {
        // The length 2 is given explicitly, so the continent needs no terminating zero.
        lines << QStringLiteral("%1 (%2)").arg(TCountryController::EntityName(r),
                                               QString::fromLatin1(r.Continent, 2));
        // The DXCC number is shown only when it is above zero; otherwise the line ends after the
        // zones.
        lines << (r.Adif() > 0 ? QStringLiteral("CQ-Zone %1, ITU-Zone %2, DXCC %3")
                                     .arg(r.Cqz)
                                     .arg(r.Ituz)
                                     .arg(r.Adif())
                               : QStringLiteral("CQ-Zone %1, ITU-Zone %2").arg(r.Cqz).arg(r.Ituz));
    }
    // Asked without band or mode, since the panel knows only the call. No answer, with both a file
    // and a logbook at hand, is shown as the log still being read; without a logbook the line is
    // left out.
    if (const auto status = FCountries.Status(Callsign, {}, {})) {
        const QString text = dxcc::StatusText(*status);
        if (!text.isEmpty())
            lines << text;
    } else if (FCountries.File() && FLogForm) {
        lines << QStringLiteral("Das Logbuch wird gelesen...");
    }
    return lines.join(u'\n');
}

void TMainCountries::ShowSelected()
{
    // The station is fetched anew at each call and not kept, so no pointer to a removed one
    // remains. An unset callback counts as no selection.
    const TOM* station = FPlaces.SelectedStation ? FPlaces.SelectedStation() : nullptr;
    StationLabel->setText(station ? Describe(station->Callsign.text())
                                  : QStringLiteral("Keine Station gewählt"));
}

} // namespace quendra

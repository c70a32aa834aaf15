#pragma once
// Countries in the main window: the box "Länderdatei" on the settings tab (Debian's country file,
// or one the user chose, kept in settings.xml, with its date), the panel "Land" that shows the
// selected station's country and whether it is a new one, the logbook's question about a call,
// and the country's point for the map where a station or QSO has no place of its own.

#include "app/CountryController.h"
#include "osm/SlippyMapUtils.h"

#include <QObject>

#include <functional>
#include <optional>

class QDockWidget;
class QLabel;
class QPushButton;
class QWidget;

namespace quendra {

class TXmlFileStorage;
struct TOM;

namespace logbook {
class Tlogform;
}

// Where the countries' controls go and what they read there; all borrowed, and all of it outlives
// the controller.
struct TCountryPlaces
{
    QWidget* Window = nullptr; // the parent of boxes
    TXmlFileStorage* Settings = nullptr;
    QWidget* SettingsSheet = nullptr; // its grid gets the box, in the third column's first free row
    std::function<void(QDockWidget*)> AddPanel;  // the panel "Land" beside the tabs
    std::function<const TOM*()> SelectedStation; // null when none is selected
};

class TMainCountries final : public QObject
{
public:
    explicit TMainCountries(const TCountryPlaces& Places, QObject* Parent = nullptr);
    ~TMainCountries() override;

    // The file of the settings, else Debian's, read on a thread of its own. A chosen file that
    // cannot be used is said once the window shows, Debian's is used instead and the setting is
    // kept.
    void LoadSettings();
    // The logbook whose QSOs count and which asks about calls; borrowed, may be null.
    void SetLogForm(logbook::Tlogform* LogForm);
    // The selected station's country and status in the panel.
    void ShowSelected();

    // "Datei wählen...": a cty.csv or cty.dat; a bad one keeps the file in use and says why.
    void ChooseFileClick();
    // "Debians Datei": back to the file of hamradio-files.
    void DefaultFileClick();

    TCountryController& Countries() { return FCountries; }
    // The point of the call's country, for a station or QSO without a place of its own.
    std::optional<osm::TGeoPoint> EntityPoint(QStringView Callsign) const;
    // What the panel says about a call: country, continent, zones, number and status.
    QString Describe(const QString& Callsign) const;

    QLabel* FileLabel = nullptr;
    QPushButton* ChooseButton = nullptr;
    QPushButton* DefaultButton = nullptr;
    QDockWidget* Panel = nullptr;
    QLabel* StationLabel = nullptr;

private:
    void BuildSettingsBox();
    void BuildPanel();
    // Loads the file (empty: Debian's) and keeps the choice; throws ECountryFileError.
    void Use(const QString& FileName);
    void LoadFinished(const QString& ChosenFailed, const QString& NoneLoaded);
    void ShowFile();

    TCountryPlaces FPlaces;
    TCountryController FCountries;
    logbook::Tlogform* FLogForm = nullptr;
    QString FNotLoaded; // why no country file is in use
};

} // namespace quendra

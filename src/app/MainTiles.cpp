// The tile pipeline's controls on the settings tab: the tile server and the file cache options.
#include "app/MainUnit.h"

#include "app/UserDialogs.h"
#include "lookup/ServiceSettings.h"
#include "osm/TilePipeline.h"
#include "osm/TilesProvider.h"
#include "osm/TilesProviderOSM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace quendra {

void TMainForm::cbProviderChange()
{
    const int index = cbProvider->currentIndex();
    const auto& providers = osm::TilesProviders();
    if (index >= 0 && index < static_cast<int>(providers.size()))
        FTiles->SelectProvider(providers[static_cast<std::size_t>(index)], FServices.TileCaFile);
}

void TMainForm::TileUrlApplyClick()
{
    const QString urlTemplate = TileUrlEdit->text().trimmed();
    const bool web = urlTemplate.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     urlTemplate.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (!web || !urlTemplate.contains(QLatin1String("{z}")) ||
        !urlTemplate.contains(QLatin1String("{x}")) ||
        !urlTemplate.contains(QLatin1String("{y}"))) {
        UserDialogs().ShowMessage(
            this, QStringLiteral("Die Adresse der Kacheln beginnt mit http:// oder https:// und "
                                 "enthält {z}, {x} und {y}, z. B. "
                                 "https://tile.example.org/{z}/{x}/{y}.png."));
        return;
    }
    if (urlTemplate == FServices.TileUrlTemplate)
        return;
    FServices.TileUrlTemplate = urlTemplate;
    osm::TOSMTilesProvider::SetTileURLTemplate(urlTemplate);
    FServices.Save(FStorage);
    // A new provider instance reads the template: tiles, cache folder and queue follow it.
    cbProviderChange();
}

void TMainForm::chbCacheUseFilesClick()
{
    FTiles->SetUseFiles(chbCacheUseFiles->isChecked());
}

void TMainForm::chbCacheSaveFilesClick()
{
    FTiles->SetSaveFiles(chbCacheSaveFiles->isChecked());
}

} // namespace quendra

// The tile pipeline's controls on the settings tab: the tile server and the file cache options.
#include "app/MainUnit.h"

#include "osm/TilePipeline.h"
#include "osm/TilesProvider.h"

#include <QCheckBox>
#include <QComboBox>

namespace quendra {

void TMainForm::cbProviderChange()
{
    const int index = cbProvider->currentIndex();
    const auto& providers = osm::TilesProviders();
    if (index >= 0 && index < static_cast<int>(providers.size()))
        FTiles->SelectProvider(providers[static_cast<std::size_t>(index)], FServices.TileCaFile);
}

void TMainForm::chbCacheUseFilesClick() { FTiles->SetUseFiles(chbCacheUseFiles->isChecked()); }

void TMainForm::chbCacheSaveFilesClick() { FTiles->SetSaveFiles(chbCacheSaveFiles->isChecked()); }

} // namespace quendra

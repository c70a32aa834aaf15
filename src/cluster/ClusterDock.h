#pragma once
// The dock "DX-Cluster": the connection's status, the filters (band, mode, status), the spot
// list, the node's other lines, a command line and a spot of the user's own. A click or Enter
// on a spot hands it on to whoever works it. The filters are kept in settings.xml.

#include "cluster/SpotList.h"

#include <QDockWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace quendra::cluster {

class TClusterClient;

class TClusterDock final : public QDockWidget
{
    Q_OBJECT

public:
    // Borrows Client, Model and Storage (may be null: filters then live for the run only), which
    // must outlive the dock. Reads the filter from Storage and gives it to the model.
    TClusterDock(TClusterClient& Client, TSpotListModel& Model, TXmlFileStorage* Storage,
                 QWidget* Parent = nullptr);

    QTableView& Spots() const { return *FSpots; }
    std::uint64_t SelectedSpot() const { return FSelected; }
    // Selects the spot of the id in the list (a click on the map); false when it is not shown.
    bool SelectSpot(std::uint64_t Id);

signals:
    // A click or Enter on a spot.
    void SpotActivated(const quendra::cluster::TSpotRow& Row);
    // The selected spot changed (0: none).
    void SelectionChanged(std::uint64_t Id);
    // "Antenne drehen": the antenna to the selected spot's station.
    void TurnRequested(const quendra::cluster::TSpotRow& Row);

private:
    void BuildFilters(QWidget& Row);
    void FilterChanged();
    void Activate(int Row);
    void SendCommand();
    void SendOwnSpot();
    void ShowLines(const std::vector<TClusterLine>& Lines);
    void Note(const QString& Text);

    TClusterClient& FClient;
    TSpotListModel& FModel;
    TXmlFileStorage* FStorage;
    QLabel* FStatus;
    QToolButton* FBands;
    QCheckBox* FCW;
    QCheckBox* FSSB;
    QCheckBox* FDigital;
    QToolButton* FStatusFilter;
    QTableView* FSpots;
    QPlainTextEdit* FConsole;
    QLineEdit* FCommand;
    QLineEdit* FSpotFrequency;
    QLineEdit* FSpotCall;
    QLineEdit* FSpotComment;
    std::uint64_t FSelected = 0;
    bool FRestoring = false;
};

} // namespace quendra::cluster

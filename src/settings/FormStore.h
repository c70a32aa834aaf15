#pragma once
// Keeps a window's placement and the values of chosen controls in the settings file, under the
// element of the window's object name.

#include "settings/SettingsStore.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace quendra {

class TFormStore
{
public:
    // Borrows form and storage; both must outlive the store.
    TFormStore(QWidget& form, TXmlFileStorage& storage);

    void AddText(QLineEdit& edit);           // stored as "<name>.Text"
    void AddChecked(QCheckBox& box);         // stored as "<name>.Checked", TRUE/FALSE
    void AddProtectedText(QLineEdit& edit);  // like AddText, but never written in clear

    // The window cannot be made smaller than this, nor than fits on its screen.
    void SetMinimumSize(QSize size);

    // Restores the placement (centred when none is stored), the places of a main window's docks
    // (those that exist now; a later one takes its place with QMainWindow::restoreDockWidget)
    // and every property. A property that
    // cannot be restored is skipped. OnPropertyRestored runs after each restored control, in
    // place of the change handler that setting the value would fire; what it raises is ignored.
    void RestoreFormPlacement();
    // Writes placement and properties in one go; raises ESettingsError when that fails. A
    // password that cannot be sealed is left as stored and the others are written: returns why
    // (empty when everything was written).
    [[nodiscard]] QString SaveFormPlacement();

    std::function<void(QWidget& control)> OnPropertyRestored;

    // Raises ESettingsError when the settings file exists but cannot be used.
    void CheckReadable();

private:
    enum class TKind { Text, Checked, ProtectedText };
    struct TProperty
    {
        QWidget* Control;
        TKind Kind;
    };

    QString PropertyPath(const TProperty& property) const;
    void RestoreProperty(const TProperty& property);
    void RestorePlacement();
    void RestoreDocks();

    QWidget& FForm;
    TXmlFileStorage& FStorage;
    std::vector<TProperty> FProperties;
};

} // namespace quendra

#pragma once
// Where the controls of the program's windows stand. The program lays its controls out with Qt
// layouts, so the places depend on the window's size and the fonts; an offscreen copy of each
// window, built by the same code at the real window's size, tells them. A control that is not
// where the copy says fails the click that was meant for it, visibly.

#include <optional>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace quendra {
class TMainForm;
namespace logbook {
class Tlogform;
}
} // namespace quendra

namespace quendra::e2e {

class TMainWindowLayout
{
public:
    // Settings: what the real program's settings.xml holds where it changes the layout (a
    // panel shown or not); empty for none.
    explicit TMainWindowLayout(QSize clientSize, const QByteArray& settings = {});
    ~TMainWindowLayout();

    // The control's rectangle in the window's client area, with the tab page it is on shown
    // (0 "Übersicht", 1 "Einstellungen").
    QRect Control(const char* name, int tab = 0) const;
    QPoint Center(const char* name, int tab = 0) const { return Control(name, tab).center(); }
    // The handle of a tab page in the client area.
    QPoint Tab(int index) const;
    // The middle of a row of the station list.
    QPoint ListRow(int row) const;
    // The handle of the tab of a docked panel, by its title; none when the panel shares its
    // place with no other (it then has no tab).
    std::optional<QPoint> DockTab(const QString& title) const;
    // Shows a dock of the copy, as the program shows it by itself.
    void ShowDock(const char* name);
    // The middle of a cell of a table with rows of one height (the WSJT-X dock's decodes).
    QPoint TableCell(const char* name, int row, int column) const;

private:
    QTemporaryDir FDir;
    std::unique_ptr<TMainForm> FForm;
};

class TLogWindowLayout
{
public:
    explicit TLogWindowLayout(QSize clientSize);
    ~TLogWindowLayout();
    QPoint Center(const char* name) const;

private:
    QTemporaryDir FDir;
    std::unique_ptr<logbook::Tlogform> FForm;
};

} // namespace quendra::e2e

#include "WindowLayout.h"

#include "app/MainUnit.h"
#include "app/UserDialogs.h"
#include "logbook/logunit.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <stdexcept>

namespace quendra::e2e {

namespace {

// The copies must not wait for a user: every box of theirs is answered at once.
class TSilentDialogs final : public TUserDialogs
{
public:
    void ShowMessage(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&) override { return true; }
    TSaveAnswer AskSave(QWidget*, const QString&) override
    {
        return {TSaveAnswer::DontSave, false};
    }
    std::optional<QString> InputQuery(QWidget*, const QString&) override { return std::nullopt; }
    QString GetSaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

template <typename T = QWidget> T& Find(QWidget& window, const char* name)
{
    auto* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("Kein Steuerelement ") + name);
    return *widget;
}

QRect InWindow(QWidget& window, const QWidget& control)
{
    return QRect(control.mapTo(&window, QPoint(0, 0)), control.size());
}

void ShowAt(QWidget& window, QSize size)
{
    window.show();
    window.resize(size);
    QCoreApplication::processEvents();
    if (window.size() != size)
        throw std::runtime_error("Die Kopie des Fensters hat nicht die Größe des Originals");
}

} // namespace

TMainWindowLayout::TMainWindowLayout(QSize clientSize, const QByteArray& settings)
{
    SetUserDialogs(std::make_unique<TSilentDialogs>());
    if (!settings.isEmpty()) {
        QFile file(FDir.filePath(QStringLiteral("settings.xml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
            throw std::runtime_error("Die Einstellungen der Kopie lassen sich nicht schreiben");
    }
    FForm = std::make_unique<TMainForm>(FDir.path());
    ShowAt(*FForm, clientSize);
}

TMainWindowLayout::~TMainWindowLayout()
{
    FForm.reset();
    SetUserDialogs(nullptr);
}

QRect TMainWindowLayout::Control(const char* name, int tab) const
{
    Find<QTabWidget>(*FForm, "PageControl1").setCurrentIndex(tab);
    QCoreApplication::processEvents();
    return InWindow(*FForm, Find(*FForm, name));
}

QPoint TMainWindowLayout::Tab(int index) const
{
    auto& pages = Find<QTabWidget>(*FForm, "PageControl1");
    QTabBar& bar = *pages.tabBar();
    return bar.mapTo(FForm.get(), bar.tabRect(index).center());
}

QPoint TMainWindowLayout::ListRow(int row) const
{
    auto& list = Find<QListWidget>(*FForm, "callsignbox");
    Find<QTabWidget>(*FForm, "PageControl1").setCurrentIndex(0);
    QCoreApplication::processEvents();
    // Rows are 20 pixels high from the top of the list's inner area.
    return list.viewport()->mapTo(FForm.get(), QPoint(list.viewport()->width() / 2, row * 20 + 10));
}

std::optional<QPoint> TMainWindowLayout::DockTab(const QString& title) const
{
    QCoreApplication::processEvents();
    const QTabBar* pages = Find<QTabWidget>(*FForm, "PageControl1").tabBar();
    for (QTabBar* bar : FForm->findChildren<QTabBar*>()) {
        // Qt keeps the bar of a panel that has its place to itself, out of sight.
        if (bar == pages || !bar->isVisible() || bar->count() < 2)
            continue;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == title)
                return bar->mapTo(FForm.get(), bar->tabRect(i).center());
    }
    return std::nullopt;
}

void TMainWindowLayout::ShowDock(const char* name)
{
    auto& dock = Find<QDockWidget>(*FForm, name);
    dock.show();
    dock.raise();
    QCoreApplication::processEvents();
}

QPoint TMainWindowLayout::TableCell(const char* name, int row, int column) const
{
    auto& table = Find<QTableView>(*FForm, name);
    const QHeaderView& rows = *table.verticalHeader();
    const QHeaderView& columns = *table.horizontalHeader();
    const QPoint inView(columns.sectionViewportPosition(column) + columns.sectionSize(column) / 2,
                        row * rows.defaultSectionSize() + rows.defaultSectionSize() / 2);
    return table.viewport()->mapTo(FForm.get(), inView);
}

TLogWindowLayout::TLogWindowLayout(QSize clientSize)
{
    FForm = std::make_unique<logbook::Tlogform>(FDir.path());
    ShowAt(*FForm, clientSize);
}

TLogWindowLayout::~TLogWindowLayout() = default;

QPoint TLogWindowLayout::Center(const char* name) const
{
    return InWindow(*FForm, Find(*FForm, name)).center();
}

} // namespace quendra::e2e

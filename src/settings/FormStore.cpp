#include "settings/FormStore.h"

#include "settings/PasswordProtection.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>

namespace quendra {

namespace {

QRect AvailableArea(const QWidget& form)
{
    const QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

std::optional<int> ReadInt(TXmlFileStorage& storage, const QString& path)
{
    const std::optional<QString> text = storage.ReadString(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

TFormStore::TFormStore(QWidget& form, TXmlFileStorage& storage) : FForm(form), FStorage(storage) {}

void TFormStore::AddText(QLineEdit& edit) { FProperties.push_back({&edit, TKind::Text}); }
void TFormStore::AddChecked(QCheckBox& box) { FProperties.push_back({&box, TKind::Checked}); }
void TFormStore::AddProtectedText(QLineEdit& edit)
{
    FProperties.push_back({&edit, TKind::ProtectedText});
}

void TFormStore::SetMinimumSize(QSize size)
{
    const QRect area = AvailableArea(FForm);
    FForm.setMinimumSize(size.boundedTo(area.size()));
}

QString TFormStore::PropertyPath(const TProperty& property) const
{
    const char* suffix = property.Kind == TKind::Checked ? ".Checked" : ".Text";
    return FForm.objectName() + u'/' + property.Control->objectName() + QLatin1String(suffix);
}

void TFormStore::CheckReadable() { FStorage.ReadString(FForm.objectName()); }

void TFormStore::RestoreProperty(const TProperty& property)
{
    const QString path = PropertyPath(property);
    switch (property.Kind) {
    case TKind::Checked: {
        const std::optional<bool> checked = FStorage.ReadBool(path);
        if (!checked)
            return;
        auto* box = static_cast<QCheckBox*>(property.Control);
        const QSignalBlocker block(box);
        box->setChecked(*checked);
        break;
    }
    case TKind::Text:
    case TKind::ProtectedText: {
        const std::optional<QString> stored = FStorage.ReadString(path);
        if (!stored)
            return;
        auto* edit = static_cast<QLineEdit*>(property.Control);
        {
            const QSignalBlocker block(edit);
            edit->setText(property.Kind == TKind::Text ? *stored : UnprotectPassword(*stored));
        }
        // A password found in clear (older files) is sealed right away, not left on disk.
        if (property.Kind == TKind::ProtectedText && !IsProtectedPassword(*stored) &&
            !stored->isEmpty())
            FStorage.WriteString(path, ProtectPassword(*stored));
        break;
    }
    }
    if (OnPropertyRestored)
        OnPropertyRestored(*property.Control);
}

void TFormStore::RestorePlacement()
{
    const QString base = FForm.objectName() + QStringLiteral("/Placement/");
    const QRect area = AvailableArea(FForm);
    const std::optional<int> left = ReadInt(FStorage, base + QStringLiteral("Left"));
    const std::optional<int> top = ReadInt(FStorage, base + QStringLiteral("Top"));
    const std::optional<int> width = ReadInt(FStorage, base + QStringLiteral("Width"));
    const std::optional<int> height = ReadInt(FStorage, base + QStringLiteral("Height"));

    QSize size = FForm.size();
    if (width && height && *width > 0 && *height > 0)
        size = QSize(*width, *height);
    size = size.expandedTo(FForm.minimumSize()).boundedTo(area.size());
    FForm.resize(size);

    // The stored place is that of the client area (as saved), not of the frame: restoring it
    // through the frame position would move the window by its title bar at every start.
    QRect client(QPoint(0, 0), size);
    if (left && top)
        client.moveTopLeft(QPoint(*left, *top));
    // A stored place off every screen (another monitor set-up) or none at all: centre the
    // whole window, frame included.
    if (!(left && top) || !area.intersects(client)) {
        const QRect outer = FForm.frameGeometry();
        const QRect inner = FForm.geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        QRect window = client.marginsAdded(frame);
        window.moveCenter(area.center());
        client = window.marginsRemoved(frame);
    }
    FForm.setGeometry(client);

    const std::optional<QString> state = FStorage.ReadString(base + QStringLiteral("State"));
    if (state && *state == u"Maximized")
        FForm.setWindowState(FForm.windowState() | Qt::WindowMaximized);
}

void TFormStore::RestoreDocks()
{
    auto* window = qobject_cast<QMainWindow*>(&FForm);
    if (!window)
        return;
    const std::optional<QString> docks =
        FStorage.ReadString(FForm.objectName() + QStringLiteral("/Placement/Docks"));
    // Qt checks the bytes itself: a damaged or foreign state changes nothing.
    if (docks && !docks->isEmpty())
        window->restoreState(QByteArray::fromBase64(docks->toLatin1()));
}

void TFormStore::RestoreFormPlacement()
{
    try {
        RestorePlacement();
    } catch (...) {
        // A placement that cannot be read leaves the window where it is.
    }
    try {
        RestoreDocks();
    } catch (...) {
        // The panels stay where the window put them.
    }
    for (const TProperty& property : FProperties) {
        try {
            RestoreProperty(property);
        } catch (...) {
            // One unreadable value must not keep the others from being restored.
        }
    }
}

QString TFormStore::SaveFormPlacement()
{
    QString notSealed;
    TXmlFileStorage::TBatch batch(FStorage);
    const QString base = FForm.objectName() + QStringLiteral("/Placement/");
    const QRect normal = FForm.normalGeometry().isValid() ? FForm.normalGeometry() : FForm.geometry();
    FStorage.WriteString(base + QStringLiteral("State"),
                         FForm.isMaximized() ? QStringLiteral("Maximized") : QStringLiteral("Normal"));
    FStorage.WriteString(base + QStringLiteral("Left"), QString::number(normal.left()));
    FStorage.WriteString(base + QStringLiteral("Top"), QString::number(normal.top()));
    FStorage.WriteString(base + QStringLiteral("Width"), QString::number(normal.width()));
    FStorage.WriteString(base + QStringLiteral("Height"), QString::number(normal.height()));
    if (auto* window = qobject_cast<QMainWindow*>(&FForm))
        FStorage.WriteString(base + QStringLiteral("Docks"),
                             QString::fromLatin1(window->saveState().toBase64()));

    for (const TProperty& property : FProperties) {
        const QString path = PropertyPath(property);
        switch (property.Kind) {
        case TKind::Checked:
            FStorage.WriteBool(path, static_cast<QCheckBox*>(property.Control)->isChecked());
            break;
        case TKind::Text:
            FStorage.WriteString(path, static_cast<QLineEdit*>(property.Control)->text());
            break;
        case TKind::ProtectedText:
            // A password that cannot be sealed is not written, neither in clear nor empty: the
            // stored value stays, and every other setting is still saved.
            try {
                FStorage.WriteString(
                    path, ProtectPassword(static_cast<QLineEdit*>(property.Control)->text()));
            } catch (const EPasswordProtectionError& e) {
                notSealed = QString::fromUtf8(e.what());
            }
            break;
        }
    }
    return notSealed;
}

} // namespace quendra

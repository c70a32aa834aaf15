#include "settings/SettingsStore.h"

#include "common/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace quendra {

namespace {

constexpr const char* kRoot = "Configuration";

bool IsNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
}

[[noreturn]] void Fail(const QString& message) { throw ESettingsError(message.toStdString()); }

} // namespace

TXmlFileStorage::TXmlFileStorage(QString fileName) : FFileName(std::move(fileName)) {}

QString TXmlFileStorage::ElementName(const QString& name)
{
    QString result = name;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (i == 0 ? !IsNameStart(c) : !IsNameChar(c))
            result[i] = u'_';
    }
    return result.isEmpty() ? QStringLiteral("_") : result;
}

void TXmlFileStorage::ReloadIfChanged()
{
    const QFileInfo info(FFileName);
    if (!info.exists()) {
        if (!FLoaded) {
            FDocument = QDomDocument();
            FLoaded = true;
        }
        return;
    }
    if (FLoaded && info.lastModified() == FLoadedModified && info.size() == FLoadedSize) {
        if (FUnreadable)
            Fail(FLoadError);
        return;
    }

    FLoaded = true;
    FLoadedModified = info.lastModified();
    FLoadedSize = info.size();
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FDocument = QDomDocument();
        FUnreadable = true;
        FLoadError = QStringLiteral("Die Einstellungen \"%1\" können nicht gelesen werden: %2")
                         .arg(FFileName, file.errorString());
        Fail(FLoadError);
    }
    QDomDocument document;
    QString error;
    int line = 0;
    const bool parsed = document.setContent(file.readAll(), &error, &line);
    if (!parsed || document.documentElement().tagName() != QLatin1String(kRoot)) {
        FDocument = QDomDocument();
        FUnreadable = true;
        if (parsed) {
            line = 1;
            error = QStringLiteral("kein Element \"%1\"").arg(QLatin1String(kRoot));
        }
        FLoadError = QStringLiteral("Die Einstellungen \"%1\" sind beschädigt (Zeile %2: %3) "
                                    "und werden nicht verwendet.")
                         .arg(FFileName)
                         .arg(line)
                         .arg(error);
        Fail(FLoadError);
    }
    // The declaration is written afresh by Flush; a parsed one would appear twice.
    for (QDomNode node = document.firstChild(); !node.isNull();) {
        const QDomNode next = node.nextSibling();
        if (node.isProcessingInstruction())
            document.removeChild(node);
        node = next;
    }
    FDocument = document;
    FUnreadable = false;
}

QDomElement TXmlFileStorage::Find(const QString& path) const
{
    QDomElement element = FDocument.documentElement();
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (element.isNull())
            break;
        element = element.firstChildElement(ElementName(part));
    }
    return element;
}

std::optional<QString> TXmlFileStorage::ReadString(const QString& path)
{
    ReloadIfChanged();
    const QDomElement element = Find(path);
    if (element.isNull())
        return std::nullopt;
    return element.text();
}

std::optional<bool> TXmlFileStorage::ReadBool(const QString& path)
{
    const std::optional<QString> text = ReadString(path);
    if (!text)
        return std::nullopt;
    const QString value = text->trimmed().toUpper();
    if (value == u"TRUE" || value == u"YES" || value == u"Y")
        return true;
    if (value == u"FALSE" || value == u"NO" || value == u"N")
        return false;
    Fail(QStringLiteral("'%1' ist kein gültiger Wahrheitswert").arg(*text));
}

void TXmlFileStorage::WriteString(const QString& path, const QString& value)
{
    try {
        ReloadIfChanged();
    } catch (const ESettingsError&) {
        // A damaged file is replaced by what is written now; Flush keeps a copy of it first.
    }
    if (FDocument.documentElement().isNull())
        FDocument.appendChild(FDocument.createElement(QLatin1String(kRoot)));
    QDomElement element = FDocument.documentElement();
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        const QString name = ElementName(part);
        QDomElement child = element.firstChildElement(name);
        if (child.isNull())
            child = element.appendChild(FDocument.createElement(name)).toElement();
        element = child;
    }
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    if (!value.isEmpty())
        element.appendChild(FDocument.createTextNode(value));
    FDirty = true;
    if (FBatchDepth == 0)
        Flush();
}

void TXmlFileStorage::WriteBool(const QString& path, bool value)
{
    WriteString(path, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void TXmlFileStorage::Flush()
{
    if (!FDirty)
        return;
    if (FUnreadable && QFile::exists(FFileName)) {
        // Keep the damaged file for the user before it is overwritten; without that copy the
        // file stays as it is.
        const QString backup = FFileName + QStringLiteral(".defekt");
        try {
            CopyFileAtomically(FFileName, backup);
        } catch (const EAtomicWriteError& e) {
            Fail(QStringLiteral("Die beschädigten Einstellungen \"%1\" können nicht als \"%2\" "
                                "gesichert werden und bleiben deshalb unverändert: %3")
                     .arg(FFileName, backup, e.Reason()));
        }
    }
    QByteArray data = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    data += FDocument.toByteArray(2);
    try {
        WriteFileAtomically(FFileName, data);
    } catch (const EAtomicWriteError& e) {
        Fail(QStringLiteral("Die Einstellungen \"%1\" können nicht gespeichert werden: %2")
                 .arg(FFileName, e.Reason()));
    }
    FDirty = false;
    FUnreadable = false;
    const QFileInfo info(FFileName);
    FLoadedModified = info.lastModified();
    FLoadedSize = info.size();
    FLoaded = true;
}

TXmlFileStorage::TBatch::TBatch(TXmlFileStorage& storage)
    : FStorage(storage), FExceptions(std::uncaught_exceptions())
{
    ++FStorage.FBatchDepth;
}

TXmlFileStorage::TBatch::~TBatch() noexcept(false)
{
    if (--FStorage.FBatchDepth == 0 && std::uncaught_exceptions() == FExceptions)
        FStorage.Flush();
}

} // namespace quendra

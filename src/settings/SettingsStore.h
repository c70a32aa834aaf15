#pragma once
// The XML settings file "settings.xml": values under the root "Configuration", addressed by
// slash-separated paths ("MainForm/saveomdata.Checked"). Every change is written at once
// (atomically), and the file is read again when it changed on disk before a value is read.

#include <QDateTime>
#include <QDomDocument>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quendra {

class ESettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TXmlFileStorage
{
public:
    explicit TXmlFileStorage(QString fileName);

    const QString& FileName() const { return FFileName; }

    // Nothing when the value is not stored. Raises ESettingsError when the file cannot be read.
    std::optional<QString> ReadString(const QString& path);
    // "TRUE", "YES", "Y" read as true, "FALSE", "NO", "N" as false (any case); anything else
    // raises ESettingsError.
    std::optional<bool> ReadBool(const QString& path);

    // Raises ESettingsError when the file cannot be written.
    void WriteString(const QString& path, const QString& value);
    void WriteBool(const QString& path, bool value);

    // While a batch is open, changes are collected and written once when the last batch ends.
    class TBatch
    {
    public:
        explicit TBatch(TXmlFileStorage& storage);
        ~TBatch() noexcept(false);
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

    private:
        TXmlFileStorage& FStorage;
        int FExceptions;
    };

    // Replaces characters that may not stand in an XML element name by "_".
    static QString ElementName(const QString& name);

private:
    void ReloadIfChanged();
    void Flush();
    QDomElement Find(const QString& path) const;

    QString FFileName;
    QDomDocument FDocument;
    QDateTime FLoadedModified;
    qint64 FLoadedSize = -1;
    bool FLoaded = false;
    bool FUnreadable = false; // the file on disk could not be parsed: keep a copy before writing
    QString FLoadError;
    int FBatchDepth = 0;
    bool FDirty = false;
};

} // namespace quendra

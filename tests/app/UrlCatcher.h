#pragma once
// Stands in for the user's browser: records the addresses the program asks to open.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace quendra::test {

class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    TUrlCatcher()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~TUrlCatcher() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened << url; }
};

} // namespace quendra::test

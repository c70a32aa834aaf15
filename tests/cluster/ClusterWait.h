#pragma once
// Runs the event loop until a condition holds: the tests wait for what the client does, never
// for a time. The deadline only ends a test that would otherwise hang.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace quendra::test {

inline bool WaitUntil(const std::function<bool()>& Done, int DeadlineMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > DeadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace quendra::test

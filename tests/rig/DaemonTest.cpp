// The controllers through Hamlib's network models against real rigctld and rotctld on
// 127.0.0.1: readings, the range the daemon gives, turning, and what happens when the daemon
// dies, freezes or is not there, and comes back.
#include "RigWait.h"
#include "fakes/HamlibDaemon.h"
#include "rig/RigController.h"
#include "rig/RotatorController.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <hamlib/rig.h>
#include <hamlib/rotator.h>

#include <chrono>
#include <cmath>
#include <memory>

using namespace quendra;
using namespace quendra::rig;
using fakes::HamlibDaemon;
using namespace std::chrono_literals;

namespace {

TDeviceSettings Network(int Model, const HamlibDaemon& Daemon, const QString& Options = {})
{
    TDeviceSettings settings;
    settings.Model = Model;
    settings.Port = Daemon.Address();
    settings.Options = Options;
    settings.Connect = true;
    return settings;
}

template <typename T> std::unique_ptr<T> Controller(const TDeviceSettings& Settings)
{
    auto controller = std::make_unique<T>();
    controller->SetTiming(50ms, 100ms, 400ms);
    controller->SetSettings(Settings);
    controller->Connect();
    return controller;
}

} // namespace

TEST(Daemons, TheTransceiverThroughRigctldGivesFrequencyAndAdifMode)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rig);
    daemon.Start();
    auto rig = Controller<TRigController>(Network(RIG_MODEL_NETRIGCTL, daemon));
    ASSERT_TRUE(test::WaitFor([&] { return rig->Reading().has_value(); }))
        << rig->StatusText().toStdString();
    EXPECT_EQ(rig->StatusText(), QStringLiteral("Verbunden mit Hamlib NET rigctl."));
    EXPECT_FALSE(rig->Fault());

    const struct
    {
        const char* Mode;
        const char* Adif;
    } modes[] = {{"USB", "SSB"},    {"LSB", "SSB"}, {"CWR", "CW"}, {"RTTY", "RTTY"},
                 {"PKTUSB", "PKT"}, {"FM", "FM"},   {"AM", "AM"}};
    double hz = 14074000;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Mode);
        hz += 1000;
        daemon.Ask(QStringLiteral("F %1").arg(qint64(hz)));
        daemon.Ask(QStringLiteral("M %1 0").arg(QLatin1String(m.Mode)));
        EXPECT_TRUE(test::WaitFor([&] {
            return rig->Reading() && rig->Reading()->FrequencyHz == hz &&
                   rig->Reading()->Mode == QLatin1String(m.Mode);
        })) << (rig->Reading() ? rig->Reading()->Mode.toStdString() : "-");
        ASSERT_TRUE(rig->Reading());
        EXPECT_EQ(rig->Reading()->AdifMode, QLatin1String(m.Adif));
    }
}

TEST(Daemons, TheTransceiverIsTunedToFrequencyAndMode)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rig);
    daemon.Start();
    TRigController idle;
    EXPECT_TRUE(idle.Tune(14025000, QStringLiteral("CW")));
    auto rig = Controller<TRigController>(Network(RIG_MODEL_NETRIGCTL, daemon));
    ASSERT_TRUE(test::WaitFor([&] { return rig->Reading().has_value(); }));
    EXPECT_FALSE(rig->Tune(7003500, QStringLiteral("CW")));
    ASSERT_TRUE(test::WaitFor([&] {
        return rig->Reading() && rig->Reading()->FrequencyHz == 7003500 &&
               rig->Reading()->Mode == QStringLiteral("CW");
    })) << (rig->Reading() ? rig->Reading()->Mode.toStdString() : "-");
    EXPECT_EQ(daemon.Ask(QStringLiteral("f")).value(0), QStringLiteral("7003500"));
    // Without a mode only the frequency changes.
    EXPECT_FALSE(rig->Tune(7010000, QString()));
    ASSERT_TRUE(test::WaitFor([&] { return rig->Reading()->FrequencyHz == 7010000; }));
    EXPECT_EQ(rig->Reading()->Mode, QStringLiteral("CW"));
    // A mode Hamlib does not know is reported and leaves the connection as it is.
    QString failure;
    QObject::connect(rig.get(), &TRigController::CommandFailed,
                     [&](const QString& Text) { failure = Text; });
    EXPECT_FALSE(rig->Tune(7010000, QStringLiteral("NOSUCHMODE")));
    ASSERT_TRUE(test::WaitFor([&] { return !failure.isEmpty(); }));
    EXPECT_TRUE(failure.contains(QStringLiteral("NOSUCHMODE"))) << failure.toStdString();
    EXPECT_TRUE(rig->Connected());
}

TEST(Daemons, TheRotatorTakesItsRangeFromRotctldAndTurnsTheShorterWay)
{
    // The daemon's dummy counts 0..450; north-east is reached from 400 through the overlap.
    HamlibDaemon daemon(HamlibDaemon::TKind::Rotator,
                        {QStringLiteral("--set-conf=min_az=0,max_az=450")});
    daemon.Start();
    auto rotator = Controller<TRotatorController>(Network(ROT_MODEL_NETROTCTL, daemon));
    ASSERT_TRUE(test::WaitFor([&] { return rotator->Azimuth().has_value(); }))
        << rotator->StatusText().toStdString();
    ASSERT_TRUE(rotator->Range());
    EXPECT_EQ(rotator->Range()->Min, 0);
    EXPECT_EQ(rotator->Range()->Max, 450);
    EXPECT_EQ(rotator->StatusText(),
              QStringLiteral("Verbunden mit Hamlib NET rotctl. Drehbereich 0° bis 450°."));

    EXPECT_FALSE(rotator->TurnTo(20));
    ASSERT_TRUE(test::WaitFor([&] { return std::fabs(daemon.Azimuth() - 20) < 0.5; }, 30000))
        << daemon.Azimuth();
    ASSERT_TRUE(test::WaitFor([&] { return std::fabs(*rotator->Azimuth() - 20) < 0.5; }));
    // From 20 the bearing 350 is 330 degrees away one way, 30 the other, past the stop at 0
    // that the rotator cannot pass: it must go the long way round, to 350.
    EXPECT_FALSE(rotator->TurnTo(350));
    ASSERT_TRUE(test::WaitFor([&] { return daemon.Azimuth() > 25; }, 5000)) << daemon.Azimuth();
    rotator->Stop();
    // Stopped on its way: two readings a moment apart agree, far from 350.
    ASSERT_TRUE(test::WaitFor([&] {
        const double first = daemon.Azimuth();
        return first == daemon.Azimuth();
    }));
    EXPECT_LT(daemon.Azimuth(), 200) << "nach Stopp";

    // A bearing beyond the stops never reaches the rotator.
    HamlibDaemon limited(HamlibDaemon::TKind::Rotator,
                         {QStringLiteral("--set-conf=min_az=0,max_az=350")});
    limited.Start();
    auto small = Controller<TRotatorController>(Network(ROT_MODEL_NETROTCTL, limited));
    ASSERT_TRUE(test::WaitFor([&] { return small->Azimuth().has_value(); }));
    EXPECT_EQ(small->TurnTo(355), UnreachableText(355, {0, 350}));
    QThread::msleep(300);
    EXPECT_EQ(limited.Azimuth(), 0);
}

TEST(Daemons, AKilledDaemonIsReportedAndTheConnectionComesBackByItself)
{
    auto daemon = std::make_unique<HamlibDaemon>(HamlibDaemon::TKind::Rotator);
    daemon->Start();
    const int port = daemon->Port();
    auto rotator = Controller<TRotatorController>(Network(ROT_MODEL_NETROTCTL, *daemon));
    ASSERT_TRUE(test::WaitFor([&] { return rotator->Azimuth().has_value(); }));

    daemon->Kill();
    ASSERT_TRUE(test::WaitFor([&] { return rotator->Fault(); }))
        << rotator->StatusText().toStdString();
    EXPECT_TRUE(rotator->StatusText().startsWith(
        QStringLiteral("Verbindung zu Hamlib NET rotctl verloren: ")))
        << rotator->StatusText().toStdString();
    EXPECT_FALSE(rotator->Azimuth());
    EXPECT_TRUE(rotator->TurnTo(90).has_value()); // refused at once, not queued for later
    // The attempts that follow find nobody and say so.
    ASSERT_TRUE(test::WaitFor([&] {
        return rotator->StatusText().startsWith(
            QStringLiteral("Keine Verbindung zu Hamlib NET rotctl: "));
    })) << rotator->StatusText().toStdString();
    EXPECT_TRUE(rotator->Fault());
    EXPECT_TRUE(rotator->Wanted());

    daemon = std::make_unique<HamlibDaemon>(HamlibDaemon::TKind::Rotator, QStringList{}, port);
    daemon->Start();
    ASSERT_TRUE(test::WaitFor([&] { return rotator->Azimuth().has_value(); }))
        << rotator->StatusText().toStdString();
    EXPECT_FALSE(rotator->Fault());

    rotator->Disconnect();
    EXPECT_EQ(rotator->StatusText(), QStringLiteral("Getrennt."));
    EXPECT_FALSE(rotator->Azimuth());
}

TEST(Daemons, NobodyAtThePortIsReportedAndTriedAgainUntilTheDaemonIsThere)
{
    const int port = HamlibDaemon::FreePort();
    TDeviceSettings settings;
    settings.Model = RIG_MODEL_NETRIGCTL;
    settings.Port = QStringLiteral("127.0.0.1:%1").arg(port);
    auto rig = Controller<TRigController>(settings);
    ASSERT_TRUE(test::WaitFor([&] { return rig->Fault(); }));
    EXPECT_TRUE(
        rig->StatusText().startsWith(QStringLiteral("Keine Verbindung zu Hamlib NET rigctl: ")))
        << rig->StatusText().toStdString();
    EXPECT_TRUE(rig->StatusText().contains(QStringLiteral("Neuer Versuch in ")));

    HamlibDaemon daemon(HamlibDaemon::TKind::Rig, {}, port);
    daemon.Start();
    ASSERT_TRUE(test::WaitFor([&] { return rig->Reading().has_value(); }))
        << rig->StatusText().toStdString();
}

TEST(Daemons, AFrozenDaemonNeverHoldsUpTheCallerNorTheEnd)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rotator);
    daemon.Start();
    // Hamlib waits 20 s for an answer here: long enough to tell waiting from not waiting.
    auto rotator = Controller<TRotatorController>(
        Network(ROT_MODEL_NETROTCTL, daemon, QStringLiteral("timeout=20000,retry=0")));
    ASSERT_TRUE(test::WaitFor([&] { return rotator->Azimuth().has_value(); }));
    daemon.Freeze();
    QThread::msleep(300); // a poll is now waiting for the frozen daemon

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rotator->TurnTo(45)); // queued behind the waiting poll
    rotator->Stop();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    rotator.reset();
    EXPECT_LT(clock.elapsed(), 5000) << "the caller waited for the frozen daemon";
    daemon.Thaw();
}

// WSJT-X as a user has it beside the real program under X: a fake instance sends its status
// and a period of decodes, which show in the dock "WSJT-X" and on the map; a double-click on a
// CQ call in the dock sends a Reply with the decode's fields; a QSOLogged + LoggedADIF pair
// adds exactly one row to logbuch.csv, and the same pair again none.
#include "ProgramRun.h"
#include "Scenario.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeTileServer.h"
#include "fakes/FakeWsjtx.h"
#include "wsjtx/WsjtxWorked.h"

#include <QImage>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace quendra;
using namespace quendra::e2e;
using fakes::FakeCommand;
using fakes::FakeDecode;
using fakes::FakeQso;
using fakes::FakeStatus;
using fakes::FakeWsjtx;

namespace {

int PixelsNear(const QImage& image, const std::vector<QColor>& colours, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            for (const QColor& c : colours)
                if (std::abs(qRed(p) - c.red()) <= tolerance &&
                    std::abs(qGreen(p) - c.green()) <= tolerance &&
                    std::abs(qBlue(p) - c.blue()) <= tolerance) {
                    ++count;
                    break;
                }
        }
    return count;
}

// The colours a station may wear, whatever its worked-before status: on the map, and as a CQ
// row's background in the dock (wsjtx/WsjtxWorked.cpp, wsjtx/WsjtxDecodeModel.cpp).
std::vector<QColor> SpotColours()
{
    std::vector<QColor> colours;
    for (int s = 0; s <= int(wsjtx::TWorkedStatus::wsWorked); ++s)
        colours.push_back(wsjtx::WorkedStatusColour(wsjtx::TWorkedStatus(s)));
    return colours;
}

std::vector<QColor> CqRowColours()
{
    std::vector<QColor> colours{QColor(200, 240, 200)};
    for (int s = 1; s <= int(wsjtx::TWorkedStatus::wsWorked); ++s)
        colours.push_back(wsjtx::WorkedStatusColour(wsjtx::TWorkedStatus(s)).lighter(150));
    return colours;
}

quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

int LogRows(const TProgramRun& Run)
{
    const QByteArray log = Run.Read(QStringLiteral("logbuch.csv"));
    return log.isEmpty() ? 0 : int(log.count("\r\n")) - 1; // the header
}

} // namespace

class Wsjtx : public TScenario
{
};

TEST_F(Wsjtx, DecodesShowRepliesGoBackAndALoggedQsoIsOneRow)
{
    TXSession& x = *X;
    TProgramRun& run = *Run;
    fakes::FakeTileServer tiles;
    const quint16 port = FreeUdpPort();
    FakeWsjtx fake(QStringLiteral("WSJT-X"), 2);
    fake.SetTarget(QHostAddress::LocalHost, port);
    std::unique_ptr<TMainWindowLayout> layout;
    const auto area = [&](const char* control) {
        return layout->Control(control).translated(run.MainWindow().Client.topLeft());
    };

    Step("Start", [&] {
        // Home beside the centre of JO62, where a station calls CQ.
        run.Write(
            QStringLiteral("settings.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>"
                           "<hqth_long_edit.Text>13.02</hqth_long_edit.Text>"
                           "<hqth_lat_edit.Text>52.51</hqth_lat_edit.Text></MainForm>"
                           "<Services><TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>"
                           "<RegisterUrl>http://127.0.0.1:9</RegisterUrl>"
                           "<GeocodingUrl>http://127.0.0.1:9</GeocodingUrl>"
                           "<CallsignServiceUrl>http://127.0.0.1:9</CallsignServiceUrl></Services>"
                           "<WSJTX><Port>%2</Port></WSJTX></Configuration>\n")
                .arg(QString::fromStdString(tiles.BaseUrl()))
                .arg(port)
                .toUtf8());
        run.Start();
    });
    Step("WSJT-X meldet sich", [&] {
        // UDP has no connection: the heartbeat goes again until the program answers.
        std::optional<FakeCommand> answer;
        for (int i = 0; i < 100 && !answer; ++i) {
            fake.Send(fake.MakeHeartbeat(3, "2.6.1"));
            answer = fake.WaitFor(FakeWsjtx::Heartbeat, 200);
        }
        if (!answer)
            throw TStepFailed("Quendra antwortet nicht auf den Heartbeat");
        fake.SetSchema(answer->Schema);
        // The dock shows itself when WSJT-X is first heard; the copy of the window shows it
        // too, to tell where its controls are.
        layout = std::make_unique<TMainWindowLayout>(run.MainWindow().Client.size());
        layout->ShowDock("WsjtxDock");
        FakeStatus status;
        status.Mode = "FT8";
        status.DialFrequency = 14074000;
        fake.Send(fake.MakeStatus(status));
    });
    const QTime period(15, 30, 45);
    Step("Eine Periode Decodes im Dock und auf der Karte", [&] {
        const char* messages[] = {"CQ JA1XYZ PM95", "DL1ABC K1ABC -05", "CQ VK2ABC QF56",
                                  "CQ DL2XYZ JO62"};
        for (const char* message : messages) {
            FakeDecode d;
            d.Time = period;
            d.Message = QString::fromLatin1(message);
            d.Snr = -7;
            d.DeltaTime = 0.3f;
            d.DeltaFrequency = 1500;
            fake.Send(fake.MakeDecode(d));
        }
        const QRect table = area("wsjtxDecodes");
        WaitUntil([&] { return PixelsNear(x.Screenshot(table), CqRowColours(), 3) > 500; },
                  QStringLiteral("drei CQ-Zeilen im Dock"));
        const QRect map = area("mMap").adjusted(10, 10, -30, -30);
        WaitUntil([&] { return PixelsNear(x.Screenshot(map), SpotColours(), 6) > 30; },
                  QStringLiteral("DL2XYZ auf der Karte"));
    });
    Step("Doppelklick auf den CQ-Ruf", [&] {
        // The newest decode stands first: the first band of a CQ row's colour from the top.
        const QRect table = area("wsjtxDecodes");
        const QImage shot = x.Screenshot(table);
        const std::vector<QColor> cq = CqRowColours();
        const int column = layout->TableCell("wsjtxDecodes", 0, 1).x() -
                           layout->Control("wsjtxDecodes").left();
        int top = -1, bottom = -1;
        for (int y = 0; y < shot.height() && bottom < 0; ++y) {
            const bool coloured =
                PixelsNear(shot.copy(column, y, 1, 1), cq, 3) == 1;
            if (coloured && top < 0)
                top = y;
            else if (!coloured && top >= 0)
                bottom = y;
        }
        if (top < 0 || bottom < 0)
            throw TStepFailed("Keine CQ-Zeile im Dock");
        x.DoubleClick(table.topLeft() + QPoint(table.width() / 2, (top + bottom) / 2));
        const std::optional<FakeCommand> reply = fake.WaitFor(FakeWsjtx::Reply, 10000);
        if (!reply)
            throw TStepFailed("Kein Reply bei WSJT-X");
        EXPECT_EQ(reply->Id, QStringLiteral("WSJT-X"));
        EXPECT_EQ(reply->Message, QStringLiteral("CQ DL2XYZ JO62"));
        EXPECT_EQ(reply->Time, period);
        EXPECT_EQ(reply->Snr, -7);
        EXPECT_EQ(reply->DeltaTime, double(0.3f));
        EXPECT_EQ(reply->DeltaFrequency, 1500u);
        EXPECT_EQ(reply->Mode, QStringLiteral("~"));
    });
    Step("QSOLogged und LoggedADIF: eine Zeile im Logbuch", [&] {
        FakeQso qso;
        qso.DxCall = "DL2XYZ";
        qso.DxGrid = "JO62";
        fake.Send(fake.MakeQsoLogged(qso));
        fake.Send(fake.MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
        WaitUntil([&] { return LogRows(run) == 1; }, QStringLiteral("eine Zeile in logbuch.csv"));
        EXPECT_TRUE(run.Read(QStringLiteral("logbuch.csv")).contains("DL2XYZ;"));
        EXPECT_TRUE(run.Dialogs().empty());
        // The same pair again, then another QSO: when that one is in, the repeat was read.
        fake.Send(fake.MakeQsoLogged(qso));
        fake.Send(fake.MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
        FakeQso next = qso;
        next.DxCall = "JA1XYZ";
        next.DxGrid = "PM95";
        fake.Send(fake.MakeQsoLogged(next));
        fake.Send(fake.MakeLoggedAdif(FakeWsjtx::AdifOf(next)));
        WaitUntil([&] { return run.Read(QStringLiteral("logbuch.csv")).contains("JA1XYZ;"); },
                  QStringLiteral("der zweite QSO in logbuch.csv"));
        EXPECT_EQ(LogRows(run), 2);
    });
    Step("Schließen", [&] { run.Close(); });
}

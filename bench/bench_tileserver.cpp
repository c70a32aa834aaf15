// Not a benchmark itself: the fake tile server in a process of its own, for the measurements of
// the map's memory, which must not count the server's. Prints "PORT <n>" and then answers each
// line "count" on stdin with the number of requests so far; ends when stdin closes.
//   bench_tileserver [latency ms]
#include "fakes/FakeTileServer.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    // The map-like tiles are drawn with text, which needs a GUI application.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    quendra::fakes::FakeTileServer server;
    if (argc > 1)
        server.SetLatencyMs(std::atoi(argv[1]));
    for (unsigned v = 0; v < 64; ++v)
        quendra::fakes::FakeTileServer::OsmLikePng(13, v / 8, v % 8);
    std::printf("PORT %d\n", server.Port());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "count") {
            std::printf("%d\n", server.RequestCount());
            std::fflush(stdout);
        }
    }
    return 0;
}

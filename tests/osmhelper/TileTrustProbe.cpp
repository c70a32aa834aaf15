// Fetches one URL through the tile engine and says whether it came: the process the trust test
// runs with a system certificate store of its own.
// Arguments: url [ca-file]
#include "osm/NetworkRequestCurl.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: %s url [ca-file]\n", argv[0]);
        return 2;
    }
    using namespace quendra::osm;
    THttpRequestProps props;
    props.URL = args[1];
    if (args.size() == 3)
        props.CaFile = args[2];
    QByteArray body;
    THttpResponse response;
    std::unique_ptr<TNetworkClient> client;
    try {
        CurlRequest(props, body, response, client);
    } catch (const std::exception& e) {
        std::printf("refused: %s\n", e.what());
        return 1;
    }
    std::printf("fetched: %d %s\n", response.StatusCode, body.constData());
    return 0;
}

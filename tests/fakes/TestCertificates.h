#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 signed by it, made
// with OpenSSL when a test needs HTTPS.

#include "fakes/FakeServer.h"

#include <QString>

namespace quendra::fakes {

struct TestPki
{
    QString CaFile; // the authority's certificate, to be trusted by the client (PEM)
    TlsFiles Server;
};

// Writes the files into folder, their names beginning with name; every call makes a new,
// unrelated authority. serverNames are the names the server certificate is valid for.
TestPki MakeTestPki(const QString& folder, const QString& name,
                    const char* serverNames = "IP:127.0.0.1,DNS:localhost");

} // namespace quendra::fakes

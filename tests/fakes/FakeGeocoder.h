#pragma once
// The geocoding service as far as the program uses it: GET /search?q=<address>&... answered with
// a fixed JSON text.

#include "fakes/FakeServer.h"

#include <atomic>
#include <mutex>
#include <string>

namespace quendra::fakes {

class FakeGeocoder
{
public:
    FakeGeocoder();

    // The base address; the program adds "/search".
    QString Url() const { return server_.BaseUrl(); }

    void SetAnswer(std::string json);
    std::string LastQuery() const; // the "q" parameter as received
    int Requests() const { return requests_; }

private:
    mutable std::mutex mutex_;
    std::string answer_ = "[]";
    std::string lastQuery_;
    std::atomic<int> requests_{0};
    FakeServer server_;
};

} // namespace quendra::fakes

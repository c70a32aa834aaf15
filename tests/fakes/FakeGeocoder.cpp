#include "fakes/FakeGeocoder.h"

namespace quendra::fakes {

FakeGeocoder::FakeGeocoder()
{
    server_.Routes().Get("/search",
                         [this](const httplib::Request& request, httplib::Response& response) {
                             const std::lock_guard guard(mutex_);
                             lastQuery_ = request.get_param_value("q");
                             ++requests_;
                             response.set_content(answer_, "application/json; charset=utf-8");
                         });
    server_.Start();
}

void FakeGeocoder::SetAnswer(std::string json)
{
    const std::lock_guard guard(mutex_);
    answer_ = std::move(json);
}

std::string FakeGeocoder::LastQuery() const
{
    const std::lock_guard guard(mutex_);
    return lastQuery_;
}

} // namespace quendra::fakes

#include "fakes/FakeServer.h"
#include "lookup/Geocoding.h"
#include "geo/Locator.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace quendra;

TEST(Geocoding, FirstPlaceOfTheAnswer)
{
    const QString two = QStringLiteral(
        R"([{"place_id":1,"lat":"48.1371079","lon":"11.5753822","display_name":"München"},)"
        R"({"place_id":2,"lat":"52.5170365","lon":"13.3888599"}])");
    const auto first = FirstPlaceOf(two);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->LatText, "48,1371");
    EXPECT_EQ(first->LonText, "11,5753");
    EXPECT_DOUBLE_EQ(StrToCoord(first->LatText), 48.1371); // the edits read it back

    const auto west = FirstPlaceOf(QStringLiteral(R"([{"lat":"37.7749295","lon":"-122.4194155"}])"));
    ASSERT_TRUE(west);
    EXPECT_EQ(west->LonText, "-122,41");

    // Blanks after the colons, and values shorter than seven characters end at their quote.
    const auto spaced = FirstPlaceOf(QStringLiteral("[ {\"lat\" : \"50.1\",\n \"lon\": \"-8\"} ]"));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->LatText, "50,1");
    EXPECT_EQ(spaced->LonText, "-8");

    for (const char* nothing :
         {"[]", R"([{"lat":"1.0"}])", R"({"lon":"2.0","x":"lat"})", "",
          R"([{"lat":"nan","lon":"8.0"}])", R"([{"lat":"50.0","lon":"Infinity"}])",
          R"([{"lat":"1e308","lon":"8.0"}])", R"([{"lat":"90.0001","lon":"8.0"}])",
          R"([{"lat":"50.0","lon":"-180.5"}])", R"([{"lat":50.0,"lon":8.0}])",
          R"([{"lat":"50.0","lon":"8.0"})"})
        EXPECT_FALSE(FirstPlaceOf(QString::fromLatin1(nothing))) << nothing;
    const auto edge = FirstPlaceOf(QStringLiteral(R"([{"lat":"-90","lon":"180.000"}])"));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->LatText, "-90");
    EXPECT_EQ(edge->LonText, "180,000");
}

TEST(Geocoding, SearchSendsTheAddressEncoded)
{
    fakes::FakeServer server;
    std::mutex lock;
    std::string target;
    server.Routes().Get("/search", [&](const httplib::Request& request, httplib::Response& response) {
        {
            const std::lock_guard guard(lock);
            target = request.target;
        }
        response.set_content(R"([{"lat":"50.0","lon":"8.0"}])", "application/json; charset=utf-8");
    });
    server.Start();

    const QString answer =
        SearchAddress(QStringLiteral("Hauptstraße 5; 80331 München"), server.BaseUrl() + "/search");
    EXPECT_EQ(answer, R"([{"lat":"50.0","lon":"8.0"}])");
    const std::lock_guard guard(lock);
    EXPECT_EQ(target, "/search?q=Hauptstra%C3%9Fe%205%3B%2080331%20M%C3%BCnchen&format=json");
}

TEST(Geocoding, NetworkErrorsRaise)
{
    EXPECT_THROW(SearchAddress("x", QStringLiteral("http://127.0.0.1:%1/search").arg(fakes::ClosedPort())),
                 EHttpError);
}

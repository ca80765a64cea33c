// The route and location functions through the library's Connect class, called late bound as
// the spreadsheet host calls them.
#include "tests/functions/functions_fixture.h"

namespace {

using runtime::Variant;

class Routing : public qiptest::FunctionsTest {
  protected:
    static Variant Route(qip::Connect& c, std::vector<Variant> args,
                         const char* member = "QIPRouteMP") {
        return Call(c, member, std::move(args));
    }
};

TEST_F(Routing, WithoutTheRoutePlannerEveryCallSaysSoAndTriesAgain) {
    auto c = Connected();
    const Variant notInstalled("Microsoft MapPoint Not Installed!");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Route(*c, {int16_t{0}, int16_t{0}, "10001", "02138"}), notInstalled);
        EXPECT_EQ(Route(*c, {int16_t{0}, int16_t{10}, Variant("10001")}, "QIPRouteMPWrapper"),
                  notInstalled);
        EXPECT_EQ(Call(*c, "QIPLocateMP", {int16_t{8}, "40.75", "-73.99"}), notInstalled);
    }
    EXPECT_EQ(c->MapPointCallCount, 6);
    EXPECT_FALSE(c->MapPointApp);
}

}  // namespace

// The frame's routing: path patterns with "{name}" segments, the most specific match first.
#include "sim/common/route_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/integration/sim_xvn/named_case.h"

namespace {

using xvn_sim_test::PrintTo;

// Fills a small route table and looks up one request per table row, comparing the handler number,
// whether the path is known under some method, and the captured id. The fixture registers the same
// four routes before each lookup, and gtest builds a fresh fixture for each row, so no lookup can
// affect the next. Handlers are plain numbers from 1 up, which leaves 0 free to mean that none was
// found.
struct Route_Case {
  const char* name;
  const char* method;
  const char* path;
  int handler;  // 0: none
  bool path_known;
  const char* id;  // the "{id}" segment, when matched
};

class Route_Lookup : public ::testing::TestWithParam<Route_Case> {
 protected:
  void SetUp() override {
    table_.add("GET", "/ovrin/20180725/servers/{id}", 1);
    table_.add("PUT", "/ovrin/20180725/servers/config", 2);
    table_.add("GET", "/ovrin/20180725/servers/{id}/snapshots/{sid}", 3);
    // Added after the "{id}" route, which also fits this path, so the expected 4 can't come from
    // taking the first route registered.
    table_.add("GET", "/ovrin/20180725/servers/config", 4);
  }
  Route_Table<int> table_;
};

TEST_P(Route_Lookup, finds_the_most_specific_handler) {
  const Route_Case& c = GetParam();
  const Route_Table<int>::Match m = table_.find(c.method, c.path);
  // An absent handler becomes 0 here. DELETE on vm-1 expects 0 with path_known true, while an
  // unknown path expects 0 with false.
  EXPECT_EQ(m.handler ? *m.handler : 0, c.handler);
  EXPECT_EQ(m.path_known, c.path_known);
  if (c.id) {
    EXPECT_EQ(m.params.at("id"), c.id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Route_Lookup,
    ::testing::Values(
        Route_Case{"id_segment", "GET", "/ovrin/20180725/servers/vm-1", 1, true, "vm-1"},
        Route_Case{"literal_beats_id", "GET", "/ovrin/20180725/servers/config", 4, true, nullptr},
        Route_Case{"literal_put", "PUT", "/ovrin/20180725/servers/config", 2, true, nullptr},
        Route_Case{"other_method", "DELETE", "/ovrin/20180725/servers/vm-1", 0, true, nullptr},
        Route_Case{"nested_ids", "GET", "/ovrin/20180725/servers/vm-1/snapshots/s-2", 3, true,
                   "vm-1"},
        Route_Case{"empty_id", "GET", "/ovrin/20180725/servers/", 0, false, nullptr},
        Route_Case{"trailing_slash", "GET", "/ovrin/20180725/servers/vm-1/", 0, false, nullptr},
        Route_Case{"other_date", "GET", "/ovrin/20190725/servers/vm-1", 0, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The endpoints xvn-sim serves, in the platform's envelopes, from the basic seed: 25
// machines in two resource pools on two hosts, listed 10 to a page.
#include <set>
#include <string>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// Queries the version, the machine list and single machines, and checks the envelopes, the paging,
// the filters and the refusals. Many expected values are facts of the seed, such as 25 machines
// and 10 to a page, so they must change along with it. The list and the single machine live under
// different date segments, and the tests use this both to reach them and to provoke a 404. The
// filters run as a table on a fixture of their own.
constexpr const char* SERVERS_PATH = "/ovrin/20190725/servers";
constexpr const char* POOL_EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
constexpr const char* HOST_WEST = "host-9d1f2a40-0002-4c3e-8a55-7e2b6c1d0a02";
constexpr const char* FIRST_VM = "vm-5f0c0001-8b2e-4d7a-9c61-0a3e5b7d0001";

using Platform_Endpoints = Xvn_Sim_Test;

// The reference points into the reply, so callers keep the Reply in a named variable for as long
// as they use the items.
const json_spirit::Array& page_items(const Reply& reply) {
  return reply.data("data").get_array();
}

TEST_F(Platform_Endpoints, version_is_the_seeds) {
  Reply reply = get("/ovrin/20180725/system/version");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.data("build_version"), json_spirit::Value("6.3.0.1024-sim"));
  EXPECT_EQ(reply.message(), "success");
}

TEST_F(Platform_Endpoints, machine_list_comes_in_pages_of_ten) {
  // Pages count from 0 and the next page's number is sent as text: page 0 answers "1", page 1
  // answers "2" and the last page answers null. The 25 machines fill pages of 10, 10 and 5.
  const char* expected_next[] = {"1", "2", nullptr};
  const size_t expected_size[] = {10, 10, 5};
  std::set<std::string> ids;
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    Reply reply = get(SERVERS_PATH, "page_num=" + std::to_string(page) + "&page_size=10");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.data("total_size"), json_spirit::Value(25));
    if (expected_next[page])
      EXPECT_EQ(reply.data("next_page_num"), json_spirit::Value(expected_next[page]));
    else
      EXPECT_TRUE(reply.data("next_page_num").is_null());
    ASSERT_EQ(page_items(reply).size(), expected_size[page]);
    for (const json_spirit::Value& m : page_items(reply))
      ids.insert(m.get_obj().at("id").get_str());
  }
  // Had two pages shared a machine, the set would hold fewer than 25 ids, so this shows that the
  // pages neither overlap nor leave one out.
  EXPECT_EQ(ids.size(), 25u);
}

TEST_F(Platform_Endpoints, machine_list_pages_at_the_seeds_size_by_default) {
  // Neither page_num nor page_size is sent, so this must be page 0 at the default size, with "1"
  // as the next page.
  Reply reply = get(SERVERS_PATH, "type=ostrel");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(page_items(reply).size(), 10u);
  EXPECT_EQ(page_items(reply)[0].get_obj().at("id"), json_spirit::Value(FIRST_VM));
  EXPECT_EQ(reply.data("next_page_num"), json_spirit::Value("1"));
}

struct Filter_Case {
  const char* name;
  std::string query;
  int total;
};

class Machine_Filters : public Xvn_Sim_Test, public ::testing::WithParamInterface<Filter_Case> {};

TEST_P(Machine_Filters, select_by_query) {
  // A page size of 100 is above the 25 machines of the seed, so every match fits on one page and
  // the item count must equal total_size.
  Reply reply = get(SERVERS_PATH, GetParam().query + "&page_size=100");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.data("total_size"), json_spirit::Value(GetParam().total));
  EXPECT_EQ(page_items(reply).size(), static_cast<size_t>(GetParam().total));
}

// The east pool's 13 machines and the west host's 12 make up all 25. Asking for both at once gives
// 0, because a machine must satisfy all the filters given. An empty value counts as no filter and
// leaves 25.
INSTANTIATE_TEST_SUITE_P(
    Basic_Seed, Machine_Filters,
    ::testing::Values(Filter_Case{"pool", std::string("type=ostrel&az_id=") + POOL_EAST, 13},
                      // One of the west host's machines names its host only under "location".
                      Filter_Case{"host", std::string("type=ostrel&host_id=") + HOST_WEST, 12},
                      Filter_Case{"pool_and_other_host",
                                  std::string("az_id=") + POOL_EAST + "&host_id=" + HOST_WEST, 0},
                      Filter_Case{"group", "group_id=grp-001", 13},
                      Filter_Case{"unknown_pool", "az_id=az-none", 0},
                      Filter_Case{"empty_value_does_not_narrow", "az_id=", 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Platform_Endpoints, find_machine_known_and_unknown) {
  Reply known = get(std::string("/ovrin/20180725/servers/") + FIRST_VM);
  ASSERT_EQ(known.status, 200);
  EXPECT_EQ(known.data("id"), json_spirit::Value(FIRST_VM));
  EXPECT_EQ(known.data("az_id"), json_spirit::Value(POOL_EAST));
  EXPECT_EQ(known.data("disks").type(), json_spirit::array_type);
  EXPECT_EQ(known.message(), "success");

  Reply unknown = get("/ovrin/20180725/servers/vm-nowhere");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.message().find("vm-nowhere"), std::string::npos) << unknown.message();
}

TEST_F(Platform_Endpoints, wrong_date_segment_is_unknown) {
  // The first three paths swap the date segments that the tests above succeed with, and the last
  // has the right date but a trailing slash. The message tells an unknown path from a known path
  // with an unknown id, which is also a 404 but names the id.
  for (const char* path : {"/ovrin/20190725/system/version", "/ovrin/20180725/servers",
                           "/ovrin/20190725/servers/vm-5f0c0001-8b2e-4d7a-9c61-0a3e5b7d0001",
                           "/ovrin/20180725/tasks/t-1", "/ovrin/20180725/system/version/"}) {
    SCOPED_TRACE(path);
    Reply reply = get(path);
    EXPECT_EQ(reply.status, 404);
    EXPECT_NE(reply.message().find("no such resource"), std::string::npos);
  }
}

TEST_F(Platform_Endpoints, malformed_paging_is_refused) {
  // Page 0 is valid, so page_num is refused below 0, while page_size is already refused at 0.
  for (const char* query : {"page_num=x", "page_size=0", "page_num=-1"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(get(SERVERS_PATH, query).status, 400);
  }
}

TEST_F(Platform_Endpoints, added_machines_are_listed_and_found_until_reset) {
  Reply added = control("POST", "/_sim/machines",
                        R"([{"id": "vm-added", "name": "extra", "status": "stopped",
                            "az_id": "az-x", "az_name": "pool-x", "host_name": "n",
                            "disks": []}])");
  ASSERT_EQ(added.status, 200);
  EXPECT_EQ(get(SERVERS_PATH).data("total_size"), json_spirit::Value(26));
  EXPECT_EQ(get("/ovrin/20180725/servers/vm-added").status, 200);

  // The machine added above is still present, so this id is a duplicate; the next record has no id
  // at all.
  EXPECT_EQ(control("POST", "/_sim/machines", R"([{"id": "vm-added"}])").status, 400);
  EXPECT_EQ(control("POST", "/_sim/machines", R"([{"name": "no id"}])").status, 400);

  // The reset must remove the added machine from both the list, which goes from 26 back to 25, and
  // the lookup by id.
  ASSERT_EQ(control("POST", "/_sim/reset").status, 200);
  EXPECT_EQ(get(SERVERS_PATH).data("total_size"), json_spirit::Value(25));
  EXPECT_EQ(get("/ovrin/20180725/servers/vm-added").status, 404);
}

}  // namespace
}  // namespace xvn_sim_test

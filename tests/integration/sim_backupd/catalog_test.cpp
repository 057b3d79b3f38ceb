// backupd-sim's catalog of backup sets as a process: commits and their idempotence, the three
// views and their order, chains that loop or break, texts that look like SQL, and the
// control endpoint that lists the stored sets.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/sim_backupd/backupd_sim_suite.h"

namespace backupd_sim_test {
namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Drives the catalog over HTTP: a test builds sets with set_body, sends them with commit and reads
// them back through view or stored_sets. The process and its stored sets live on from one test of
// a suite to the next, so the tests keep apart by giving their sets resource uuids of their own.
// Refused_Catalog_Calls is a separate suite with its own process, and it posts directly because it
// also varies the target and the key.
constexpr const char* SETS = "/q7/r/catalog/velmoraxvn/sets";
constexpr const char* VIEWS = "/q7/r/catalog/velmoraxvn/views/";
constexpr const char* POOL = "5d0c1b2a-3e4f-4a5b-8c6d-7e8f9a0b1c2d";

// The members of a set the catalog reads, and one more it only keeps.
Object set_body(const std::string& uuid, const std::string& resource, const std::string& vm,
                const std::string& type, const std::string& parent, long long end_time,
                const std::string& pool = POOL) {
  // The one pool in the storages array is what the base view's pool_uuid is matched against. The
  // vm_name is built from the uuid, so a mix-up of two sets shows when whole objects are compared.
  return Object{{"uuid", uuid},
                {"resource_uuid", resource},
                {"vm_id", vm},
                {"type", type},
                {"parent_id", parent},
                {"backup_end_time", end_time},
                {"vm_name", "vm " + uuid},
                {"storages", Array{Object{{"pool_uuid", pool}, {"size", 4096}}}}};
}

class Catalog : public Backupd_Sim_Suite {
 protected:
  // The commit's status (0 when no answer came) and its answer.
  static int commit(const Object& set, Value* answer = nullptr) {
    // Each call gets a client of its own through post, so threads can commit at once without
    // sharing a connection.
    httplib::Result res = post(SETS, set, ACCESS_KEY);
    if (!res)
      return 0;
    if (answer)
      *answer = parsed(res->body);
    return res->status;
  }

  // The view's status and, for 200, its "result".
  static int view(const std::string& name, const Object& query, Array& result) {
    httplib::Result res = post(VIEWS + name, query, ACCESS_KEY);
    if (!res)
      return 0;
    // `result` is replaced for status 200 alone. Tests reuse one array for several calls, so each
    // has to assert the status first or it would check the rows of an earlier call.
    if (res->status == 200)
      result = parsed(res->body).get_obj().at("result").get_array();
    return res->status;
  }

  static std::vector<std::string> uuids(const Array& sets) {
    std::vector<std::string> out;
    for (const Value& s : sets)
      out.push_back(s.get_obj().at("uuid").get_str());
    return out;
  }

  static Array stored_sets() {
    httplib::Result res = client()->Get("/_sim/catalog/sets");
    EXPECT_TRUE(res && res->status == 200);
    // With no answer the failure is already recorded, and the empty array lets the caller's loop
    // run on without touching a null result.
    return res ? parsed(res->body).get_obj().at("sets").get_array() : Array{};
  }
};

// Whole objects are compared, so members that only ride along, such as vm_name and the storage's
// size, must come back unchanged too.
TEST_F(Catalog, a_committed_set_comes_back_whole_and_is_listed_by_the_control_endpoint) {
  const Object set =
      set_body("a0000000-0000-4000-8000-000000000001", "r-whole", "vm-1", "full", "", 1000);
  Value answer;
  ASSERT_EQ(commit(set, &answer), 200);
  EXPECT_EQ(answer, Value(Object{{"uuid", set.at("uuid")}, {"stored", true}}));
  Array result;
  ASSERT_EQ(
      view("catalogs", Object{{"uuid", set.at("uuid")}, {"resource_uuid", "r-whole"}, {"limit", 1}},
           result),
      200);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], Value(set));
  bool listed = false;
  // Sets of other tests may be listed as well, so this one is searched for rather than expected at
  // a fixed place or count.
  for (const Value& s : stored_sets())
    listed = listed || s == Value(set);
  EXPECT_TRUE(listed);
}

// The identical set is answered 200 with stored false, the one with another vm_name 409. The view
// at the end shows one row equal to the first set, so the refused commit neither replaced it nor
// added a second.
TEST_F(Catalog, a_resent_commit_succeeds_and_a_different_set_under_a_used_uuid_fails) {
  const Object first =
      set_body("a0000000-0000-4000-8000-000000000002", "r-idem", "vm-1", "full", "", 2000);
  ASSERT_EQ(commit(first), 200);
  Value answer;
  EXPECT_EQ(commit(first, &answer), 200);
  EXPECT_EQ(answer, Value(Object{{"uuid", first.at("uuid")}, {"stored", false}}));

  Object other = first;
  other["vm_name"] = "another machine";
  EXPECT_EQ(commit(other), 409);

  Array result;
  ASSERT_EQ(view("catalogs", Object{{"resource_uuid", "r-idem"}}, result), 200);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], Value(first));
}

// A planned answer after handling: the commit is stored though its answer is a failure, and
// sending it again is the success of a set stored before.
TEST_F(Catalog, a_commit_whose_answer_is_lost_is_stored_and_its_resend_succeeds) {
  const Object set =
      set_body("a0000000-0000-4000-8000-000000000009", "r-lost", "vm-1", "full", "", 3000);
  // The plan has to be in place before the commit it is meant for. It covers one POST: the first
  // commit gets the 502, the resend gets the normal answer.
  ASSERT_EQ(plan_fault(Object{
                {"method", "POST"}, {"path", SETS}, {"status", 502}, {"after_handling", true}}),
            200);
  EXPECT_EQ(commit(set), 502);
  Array result;
  ASSERT_EQ(view("catalogs", Object{{"resource_uuid", "r-lost"}}, result), 200);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], Value(set));
  Value answer;
  EXPECT_EQ(commit(set, &answer), 200);
  EXPECT_EQ(answer, Value(Object{{"uuid", set.at("uuid")}, {"stored", false}}));
  EXPECT_EQ(plan_fault(Object{
                {"method", "POST"}, {"path", SETS}, {"status", 502}, {"after_handling", "yes"}}),
            400);
}

// Each stray set differs from the wanted ones in machine, pool or resource and ends later than
// they do, at 400, 500 and 600. If a filter let one through, it would lengthen the list and, under
// the limit of 2, push b-2 out.
TEST_F(Catalog, the_base_view_lists_a_machines_sets_in_the_pool_oldest_first) {
  const std::string r = "r-base";
  // Committed out of time order; another machine, another pool and another resource mix in.
  ASSERT_EQ(commit(set_body("b-2", r, "vm-b", "incremental", "b-1", 200)), 200);
  ASSERT_EQ(commit(set_body("b-3", r, "vm-b", "incremental", "b-2", 300)), 200);
  ASSERT_EQ(commit(set_body("b-1", r, "vm-b", "full", "", 100)), 200);
  ASSERT_EQ(commit(set_body("b-other-vm", r, "vm-c", "full", "", 400)), 200);
  ASSERT_EQ(commit(set_body("b-other-pool", r, "vm-b", "full", "", 500,
                            "00000000-0000-4000-8000-0000000000ff")),
            200);
  ASSERT_EQ(commit(set_body("b-other-resource", "r-else", "vm-b", "full", "", 600)), 200);

  const Object query{{"vm_id", "vm-b"}, {"resource_uuid", r}, {"pool_uuid", POOL}};
  Array result;
  ASSERT_EQ(view("base_catalog", query, result), 200);
  EXPECT_EQ(uuids(result), (std::vector<std::string>{"b-1", "b-2", "b-3"}));

  Object full_only = query;
  full_only["backup_type"] = "full";
  ASSERT_EQ(view("base_catalog", full_only, result), 200);
  EXPECT_EQ(uuids(result), (std::vector<std::string>{"b-1"}));

  // A limit keeps the newest sets, still oldest first.
  Object limited = query;
  // Of the end times 100, 200 and 300 the two highest stay, in rising order. The list then starts
  // with b-2, an incremental whose parent b-1 was cut off, so a limited list need not begin with a
  // full set.
  limited["limit"] = 2;
  ASSERT_EQ(view("base_catalog", limited, result), 200);
  EXPECT_EQ(uuids(result), (std::vector<std::string>{"b-2", "b-3"}));
}

// The walk goes up from the set asked for, c-inc-2 to c-inc-1 to c-full, and is answered in
// reverse. c-inc-3 is a child of c-inc-2 and has to stay out.
TEST_F(Catalog, the_restore_view_follows_the_parents_to_the_full_set_oldest_first) {
  const std::string r = "r-chain";
  ASSERT_EQ(commit(set_body("c-full", r, "vm-1", "full", "", 100)), 200);
  ASSERT_EQ(commit(set_body("c-inc-1", r, "vm-1", "incremental", "c-full", 200)), 200);
  ASSERT_EQ(commit(set_body("c-inc-2", r, "vm-1", "incremental", "c-inc-1", 300)), 200);
  ASSERT_EQ(commit(set_body("c-inc-3", r, "vm-1", "incremental", "c-inc-2", 400)), 200);
  Array result;
  ASSERT_EQ(view("restore", Object{{"uuid", "c-inc-2"}, {"resource_uuid", r}}, result), 200);
  EXPECT_EQ(uuids(result), (std::vector<std::string>{"c-full", "c-inc-1", "c-inc-2"}));
  ASSERT_EQ(view("restore", Object{{"uuid", "c-full"}, {"resource_uuid", r}}, result), 200);
  EXPECT_EQ(uuids(result), (std::vector<std::string>{"c-full"}));
  // The same uuid under another resource is no set of it.
  ASSERT_EQ(view("restore", Object{{"uuid", "c-inc-2"}, {"resource_uuid", "r-else"}}, result), 200);
  // An unknown start set is an empty result with status 200, unlike a broken chain, which gets
  // 409.
  EXPECT_TRUE(result.empty());
}

TEST_F(Catalog, a_chain_that_loops_or_breaks_is_refused_at_once) {
  const std::string r = "r-loop";
  // A commit is accepted whatever its parent: l-a is stored before l-b exists, and l-missing is
  // not committed at all. The chain is judged only when the restore view is asked for.
  ASSERT_EQ(commit(set_body("l-a", r, "vm-1", "incremental", "l-b", 100)), 200);
  ASSERT_EQ(commit(set_body("l-b", r, "vm-1", "incremental", "l-a", 200)), 200);
  ASSERT_EQ(commit(set_body("l-self", r, "vm-1", "incremental", "l-self", 300)), 200);
  ASSERT_EQ(commit(set_body("l-orphan", r, "vm-1", "incremental", "l-missing", 400)), 200);
  // Not a full set, yet it names no parent, so its chain ends without a full set to start from.
  ASSERT_EQ(commit(set_body("l-no-parent", r, "vm-1", "cumulative", "", 500)), 200);
  for (const char* uuid : {"l-a", "l-self", "l-orphan", "l-no-parent"}) {
    const auto began = std::chrono::steady_clock::now();
    Array result;
    EXPECT_EQ(view("restore", Object{{"uuid", uuid}, {"resource_uuid", r}}, result), 409) << uuid;
    // Five seconds is half the client's TIME_LIMIT. A server circling in the loop would run into
    // that limit, and view would return 0 instead of 409.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << uuid;
  }
}

// The server's workers share one database connection; each commit is one transaction on it,
// so commits that arrive together must each find the connection to themselves.
TEST_F(Catalog, commits_that_arrive_together_are_all_stored) {
  constexpr int THREADS = 8;
  constexpr int PER_THREAD = 6;
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  // `t` is captured by value because the loop goes on changing it; `stored` can be a reference
  // because the threads are joined before it goes out of scope.
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([t, &stored] {
      for (int i = 0; i < PER_THREAD; ++i) {
        // Uuids run from t0-0 to t7-5 and end times from 0 to 705, each used once, so no commit
        // can pass as a resend of another.
        const std::string uuid = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (commit(set_body(uuid, "r-together", "vm-" + std::to_string(t), "full", "",
                            t * 100 + i)) == 200)
          ++stored;
      }
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(stored, THREADS * PER_THREAD);
  Array result;
  ASSERT_EQ(view("catalogs", Object{{"resource_uuid", "r-together"}}, result), 200);
  // 8 times 6 makes 48 rows. Answers and rows are counted apart, so a commit answered 200 but not
  // stored shows up here.
  EXPECT_EQ(result.size(), static_cast<size_t>(THREADS * PER_THREAD));
}

// Uuid, resource, machine and pool each hold a quote that would end an SQL string. The texts are
// sent first as stored values and then as query values, so both ways into the database are tried.
TEST_F(Catalog, texts_that_look_like_sql_are_only_data) {
  const Object bystander =
      set_body("e0000000-0000-4000-8000-000000000001", "r-by", "vm", "full", "", 600);
  ASSERT_EQ(commit(bystander), 200);
  const std::string hostile = "x'; DROP TABLE backup_sets; --\"";
  const Object set = set_body(hostile, "r-sql' OR '1'='1", "vm\"; DELETE FROM set_storages; --",
                              "full", "", 700, "p' OR 1=1 --");
  ASSERT_EQ(commit(set), 200);
  Array result;
  ASSERT_EQ(
      view("catalogs", Object{{"uuid", hostile}, {"resource_uuid", "r-sql' OR '1'='1"}}, result),
      200);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], Value(set));
  ASSERT_EQ(view("base_catalog",
                 Object{{"vm_id", "vm\"; DELETE FROM set_storages; --"},
                        {"resource_uuid", "r-sql' OR '1'='1"},
                        {"pool_uuid", "p' OR 1=1 --"}},
                 result),
            200);
  EXPECT_EQ(uuids(result), std::vector<std::string>{hostile});
  // A query whose texts would widen an SQL condition finds nothing.
  ASSERT_EQ(view("catalogs", Object{{"resource_uuid", "' OR '1'='1"}}, result), 200);
  EXPECT_TRUE(result.empty());
  // The set stored before is still there.
  ASSERT_EQ(view("catalogs", Object{{"resource_uuid", "r-by"}}, result), 200);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], Value(bystander));
}

// One call and the status it must get; a null `key` sends no key header.
struct Refused_Call {
  const char* name;
  std::string target;
  Value body;
  const char* key;
  int status;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct. The
// instantiation passes no name generator, so the cases are numbered and this name tells them
// apart.
void PrintTo(const Refused_Call& c, std::ostream* os) {
  *os << c.name;
}

class Refused_Catalog_Calls : public Catalog, public ::testing::WithParamInterface<Refused_Call> {};

TEST_P(Refused_Catalog_Calls, are_answered_with_their_status) {
  httplib::Result res = post(GetParam().target, GetParam().body, GetParam().key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, GetParam().status) << res->body;
}

// Valid as it stands, so a case built from it has one fault and its status can't come from
// another.
const Object GOOD_SET = set_body("d0000000-0000-4000-8000-000000000001", "r", "vm", "full", "", 1);

// `o` is a copy, so GOOD_SET stays whole for the other cases.
Object without(Object o, const char* key) {
  o.erase(key);
  return o;
}

Object with(Object o, const char* key, Value v) {
  o[key] = std::move(v);
  return o;
}

// The 401 cases carry valid bodies and the others the right key, so each reaches the check it is
// for. A limit of 0 is refused rather than read as no limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused_Catalog_Calls,
    ::testing::Values(
        Refused_Call{"commit_without_key", SETS, GOOD_SET, nullptr, 401},
        Refused_Call{"commit_with_wrong_key", SETS, GOOD_SET, "not-the-key", 401},
        Refused_Call{"view_without_key", std::string(VIEWS) + "catalogs",
                     Object{{"resource_uuid", "r"}}, nullptr, 401},
        Refused_Call{"commit_of_no_object", SETS, Array{}, ACCESS_KEY, 400},
        Refused_Call{"commit_without_uuid", SETS, without(GOOD_SET, "uuid"), ACCESS_KEY, 400},
        Refused_Call{"commit_with_empty_uuid", SETS, with(GOOD_SET, "uuid", ""), ACCESS_KEY, 400},
        Refused_Call{"commit_with_a_storage_of_no_object", SETS,
                     with(GOOD_SET, "storages", Array{1}), ACCESS_KEY, 400},
        Refused_Call{"commit_without_end_time", SETS, without(GOOD_SET, "backup_end_time"),
                     ACCESS_KEY, 400},
        Refused_Call{"unknown_view", std::string(VIEWS) + "everything",
                     Object{{"resource_uuid", "r"}}, ACCESS_KEY, 404},
        Refused_Call{"view_without_resource", std::string(VIEWS) + "catalogs", Object{}, ACCESS_KEY,
                     400},
        Refused_Call{"view_with_limit_zero", std::string(VIEWS) + "catalogs",
                     Object{{"resource_uuid", "r"}, {"limit", 0}}, ACCESS_KEY, 400},
        Refused_Call{"base_view_without_pool", std::string(VIEWS) + "base_catalog",
                     Object{{"vm_id", "vm"}, {"resource_uuid", "r"}}, ACCESS_KEY, 400}));

}  // namespace
}  // namespace backupd_sim_test

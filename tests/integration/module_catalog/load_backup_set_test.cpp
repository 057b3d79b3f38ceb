// Reading one backup set object: which keys may be missing, which may not, and the lines
// that say why a set could not be read.
#include <functional>

#include "module/servant/load_backup_set.h"
#include "tests/integration/module_catalog/catalog_suite.h"
#include "tests/support/log_capture.h"

namespace module_catalog_test {
namespace {

// Runs load_backup_set over a table of altered backup set objects and checks its result, what it
// fills in and what it logs. A case starts from a complete object written by a set's own store(),
// then its change edits that object before the load. A load that succeeds must log nothing, while
// one that fails must log an error holding the case's text. A separate test feeds an object with
// no keys at all.
struct Load_Case {
  const char* name;
  std::function<void(Object&)> change;
  bool loads;
  const char* line;  // a failure's log line holds this
  // Compared only when the load succeeds, as is pieces; the zeros in the failing cases are
  // fillers.
  size_t storages;
  size_t pieces;
};

void PrintTo(const Load_Case& c, std::ostream* os) {
  *os << c.name;
}

// The lambda keeps the pointer, not the text, so key must outlive the case; the table passes
// string literals, which do.
std::function<void(Object&)> erase(const char* key) {
  return [key](Object& o) { o.erase(key); };
}

// The value is captured by copy, so the case owns it after the temporary in the table is gone.
std::function<void(Object&)> set(const char* key, Value v) {
  return [key, v](Object& o) { o[key] = v; };
}

// Ends inside the printed object, just after its opening brace, so the text matches whatever keys
// the object still holds.
constexpr const char* LOAD_FAILED = "Failed to load VelmoraXVN backup set: backup set ({";
constexpr const char* TIME_FAILED = "Failed to load time of backup set.\n";

class Load_Backup_Set : public ::testing::TestWithParam<Load_Case> {};

TEST_P(Load_Backup_Set, accepts_or_refuses_the_object) {
  const Load_Case& c = GetParam();
  Object obj;
  make_set(fresh_uuid(), "vm-1", "full", "", 100).store(obj);
  c.change(obj);
  Log_Capture log;
  VelmoraXVN_Backup_Set out;
  ASSERT_EQ(velmoraxvn::load_backup_set(obj, out), c.loads);
  if (c.loads) {
    EXPECT_EQ(out.storages.size(), c.storages);
    EXPECT_EQ(out.pieces.size(), c.pieces);
    EXPECT_TRUE(log.lines().empty());
  } else {
    EXPECT_TRUE(log.contains(LM_ERROR, c.line)) << c.line;
  }
  // This compares pointers, not text: a case gets the extra check only if it names TIME_FAILED
  // itself, not a literal with the same words.
  if (!c.loads && c.line == TIME_FAILED) {
    // The times are read before any storage or piece is appended.
    EXPECT_TRUE(out.storages.empty());
    EXPECT_TRUE(out.pieces.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Load_Backup_Set,
    ::testing::Values(
        Load_Case{"whole", [](Object&) {}, true, "", 1, 2},
        Load_Case{"without_cdroms", erase("cdroms"), true, "", 1, 2},
        Load_Case{"without_storages", erase("storages"), true, "", 0, 2},
        Load_Case{"without_pieces", erase("pieces"), true, "", 1, 0},
        Load_Case{"with_elements_of_no_object",
                  [](Object& o) {
                    // The stray number goes after the real storage and the stray text before the
                    // real pieces. The expected counts stay 1 and 2, so elements that are no
                    // objects are skipped wherever they stand.
                    o["storages"].get_array().push_back(1);
                    o["pieces"].get_array().insert(o["pieces"].get_array().begin(), "p");
                  },
                  true, "", 1, 2},
        Load_Case{"without_merge_backup_id", erase("merge_backup_id"), false, LOAD_FAILED, 0, 0},
        Load_Case{"without_checkpoint_id", erase("checkpoint_id"), false, "checkpoint_id", 0, 0},
        Load_Case{"with_a_text_checkpoint_id", set("checkpoint_id", "7"), false, LOAD_FAILED, 0, 0},
        Load_Case{"without_instance", erase("instance"), false, "instance", 0, 0},
        Load_Case{"without_label_ids", erase("label_ids"), false, "label_ids", 0, 0},
        Load_Case{"without_backup_end_time", erase("backup_end_time"), false, TIME_FAILED, 0, 0},
        Load_Case{"without_backup_start_time", erase("backup_start_time"), false, TIME_FAILED, 0,
                  0},
        Load_Case{"with_a_text_end_time", set("backup_end_time", "2024-05-01"), false, TIME_FAILED,
                  0, 0},
        Load_Case{"with_a_storage_without_size",
                  set("storages", Array{Object{{"pool_uuid", POOL}}}), false, LOAD_FAILED, 0, 0},
        Load_Case{"with_a_piece_without_extended_attrs",
                  set("pieces", Array{Object{{"path", "p"}, {"size", 1}, {"object", "d"}}}), false,
                  "extended_attrs", 0, 0}));

// A number where the catalog should have answered an object reads as an empty object: the
// first key of the table is missing.
TEST(Load_Backup_Set_Empty, an_empty_object_fails_on_the_checkpoint) {
  Log_Capture log;
  VelmoraXVN_Backup_Set out;
  EXPECT_FALSE(velmoraxvn::load_backup_set(Object{}, out));
  // The empty braces are the whole object as the log prints it, so LOAD_FAILED, which stops at the
  // opening brace, would prove less here.
  EXPECT_TRUE(log.contains(LM_ERROR, "backup set ({}), error ("));
  EXPECT_TRUE(log.contains(LM_ERROR, "checkpoint_id"));
}

}  // namespace
}  // namespace module_catalog_test

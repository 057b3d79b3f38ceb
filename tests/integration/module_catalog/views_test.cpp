// The module's catalog views on answers a servant did not write: sets with keys missing, a
// base without pieces, chains that break, and empty answers.
#include <vector>

#include "module/servant/base_catalog.h"
#include "module/servant/catalog_views.h"
#include "tests/integration/module_catalog/catalog_suite.h"
#include "tests/support/log_capture.h"

namespace module_catalog_test {
namespace {

using velmoraxvn::Base_Catalog;

// Feeds the catalog views with sets that the operator itself would not write and checks what they
// return, leave in the output and log. Such sets start as the stored form of a good one, lose or
// change a key, and go in through commit_raw. The chain tests cover an unreadable member and a
// loop of parents, and another test asks for uuids nobody stored. The parameterized cases vary
// only the pieces of a base set.
class Views : public Catalog_Suite {};

TEST_F(Views, a_restore_chain_keeps_the_sets_before_one_that_cannot_be_read) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set full = make_set(resource, "vm-1", "full", "", 100);
  VelmoraXVN_Backup_Set inc = make_set(resource, "vm-1", "incremental", full.uuid, 200);
  ASSERT_TRUE(catalog_operator()->commit(full, true));
  Object broken = stored_form(inc);
  broken.erase("vm_name");
  // The server accepts the set without vm_name, so the fault first shows when the view loads it.
  ASSERT_EQ(commit_raw(broken), 200);

  Log_Capture log;
  std::vector<VelmoraXVN_Backup_Set> chain;
  EXPECT_FALSE(velmoraxvn::get_restore_catalogs(*catalog_operator(), inc.uuid, resource, chain));
  // The view returns false yet leaves the sets it had already read, here the full one. A caller
  // must go by the return value, not by whether the chain is empty.
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].uuid, full.uuid);
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to load VelmoraXVN backup set: backup set ({"));
  EXPECT_TRUE(log.contains(LM_ERROR, "vm_name"));
}

TEST_F(Views, a_restore_chain_that_loops_fails_the_view) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set a = make_set(resource, "vm-2", "incremental", "", 100);
  VelmoraXVN_Backup_Set b = make_set(resource, "vm-2", "incremental", a.uuid, 200);
  // Closes the loop: b was made with a as its parent, and a now names b. Neither set is a full
  // one, so the walk back has no end.
  a.parent_id = b.uuid;
  ASSERT_TRUE(catalog_operator()->commit(a, true));
  ASSERT_TRUE(catalog_operator()->commit(b, true));
  Log_Capture log;
  std::vector<VelmoraXVN_Backup_Set> chain;
  EXPECT_FALSE(velmoraxvn::get_restore_catalogs(*catalog_operator(), b.uuid, resource, chain));
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to get restore view (" + b.uuid + ").\n"));
  // Unlike the unreadable member above, a loop fails the whole view before any set is handed over.
  EXPECT_TRUE(chain.empty());
}

TEST_F(Views, unknown_sets_are_empty_answers) {
  Log_Capture log;
  VelmoraXVN_Backup_Set set;
  EXPECT_FALSE(velmoraxvn::get_catalog(*catalog_operator(), fresh_uuid(), fresh_uuid(), set));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "arr is empty array!\n"));
  std::vector<VelmoraXVN_Backup_Set> chain;
  EXPECT_FALSE(
      velmoraxvn::get_restore_catalogs(*catalog_operator(), fresh_uuid(), fresh_uuid(), chain));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "cats is empty array!\n"));
}

struct Base_Case {
  const char* name;
  Value pieces;  // null: the key is left out
  bool found;
  std::vector<std::string> objects;
};

void PrintTo(const Base_Case& c, std::ostream* os) {
  *os << c.name;
}

// Views already derives from the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring that base in twice.
class Base_Sets : public Views, public ::testing::WithParamInterface<Base_Case> {};

TEST_P(Base_Sets, read_the_objects_of_their_pieces) {
  const Base_Case& c = GetParam();
  const std::string resource = fresh_uuid();
  Object set = stored_form(make_set(resource, "vm-b", "full", "", 100));
  if (c.pieces.is_null())
    set.erase("pieces");
  else
    set["pieces"] = c.pieces;
  ASSERT_EQ(commit_raw(set), 200);
  Log_Capture log;
  Base_Catalog base;
  EXPECT_EQ(velmoraxvn::get_last_base_catalog(*catalog_operator(), "vm-b", resource, POOL,
                                              "incremental", base),
            c.found);
  // Checked for failing cases too, where objects is empty: a failed view must leave no pieces
  // behind.
  EXPECT_EQ(base.pieces, c.objects);
  if (!c.found) {
    EXPECT_TRUE(log.contains(LM_ERROR, "Failed to get last base catalog view: "));
  }
}

// The number 7 and the text "x" are skipped, leaving disk-1 and disk-2 in order. An object that
// lacks its "object" key fails the view instead, as do pieces that are absent or no array.
// load_backup_set is more lenient and accepts a set without pieces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base_Sets,
    ::testing::Values(
        Base_Case{"without_pieces", Value(), false, {}},
        Base_Case{"with_a_non_object_piece_skipped",
                  Array{7, Object{{"object", "disk-1"}}, "x", Object{{"object", "disk-2"}}},
                  true,
                  {"disk-1", "disk-2"}},
        Base_Case{"with_a_piece_without_object", Array{Object{{"path", "p"}}}, false, {}},
        Base_Case{"with_pieces_of_no_array", Value("disk-1"), false, {}}));

}  // namespace
}  // namespace module_catalog_test

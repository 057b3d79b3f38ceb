// Sets committed through the host's catalog operator to backupd-sim come back through the
// module's three views equal field by field; commits are idempotent by set uuid.
#include <vector>

#include "module/servant/base_catalog.h"
#include "module/servant/catalog_views.h"
#include "tests/integration/module_catalog/catalog_suite.h"
#include "tests/support/log_capture.h"

// Commits backup sets through the catalog operator and reads them back by uuid, as the base for a
// next backup and as a restore chain. A test makes its sets under a fresh resource uuid, so sets
// left by other tests do not match its queries. The last number given to make_set orders the sets
// in time, and the parent uuid links them into a chain. Further tests cover a resent commit, a
// conflicting one, a uuid full of quotes and a refused access key.
PELLAR_TEST_TEMP_ROOT();

namespace module_catalog_test {
namespace {

using velmoraxvn::Base_Catalog;

class Round_Trip : public Catalog_Suite {};

TEST_F(Round_Trip, a_committed_chain_comes_back_through_every_view_field_by_field) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set full = make_set(resource, "vm-1", "full", "", 1000);
  VelmoraXVN_Backup_Set inc1 = make_set(resource, "vm-1", "incremental", full.uuid, 2000);
  VelmoraXVN_Backup_Set inc2 = make_set(resource, "vm-1", "incremental", inc1.uuid, 3000);
  // Leaves one set of the chain without cdroms, so the comparison of the whole chain also covers
  // an empty list.
  full.cdroms.clear();
  auto op = catalog_operator();
  for (VelmoraXVN_Backup_Set* s : {&full, &inc1, &inc2})
    ASSERT_TRUE(op->commit(*s, true));

  VelmoraXVN_Backup_Set got;
  // Asks for the middle set, so a lookup that merely took the first or the last set of the
  // resource would fail.
  ASSERT_TRUE(velmoraxvn::get_catalog(*op, inc1.uuid, resource, got));
  EXPECT_EQ(text_of(got), text_of(as_read_back(inc1)));

  Base_Catalog base;
  ASSERT_TRUE(velmoraxvn::get_last_base_catalog(*op, "vm-1", resource, POOL, "incremental", base));
  EXPECT_EQ(base.set_uuid, inc2.uuid);
  EXPECT_EQ(base.incarnation, inc2.incarnation);
  EXPECT_EQ(base.minor_resource_id, inc2.minor_resource_id);
  EXPECT_EQ(base.checkpoint_id, inc2.checkpoint_id);
  // A base keeps just the object names of its pieces, in the order the set holds them.
  EXPECT_EQ(base.pieces, (std::vector<std::string>{"TPM", "disk-1"}));

  std::vector<VelmoraXVN_Backup_Set> chain;
  // The query names the newest set and the view walks back through the parents. The answer comes
  // oldest first: full, inc1, inc2, the order in which a restore applies them.
  ASSERT_TRUE(velmoraxvn::get_restore_catalogs(*op, inc2.uuid, resource, chain));
  ASSERT_EQ(chain.size(), 3u);
  const VelmoraXVN_Backup_Set* sent[] = {&full, &inc1, &inc2};
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(text_of(chain[i]), text_of(as_read_back(*sent[i]))) << i;
  }
}

TEST_F(Round_Trip, of_three_base_sets_the_newest_is_the_base) {
  const std::string resource = fresh_uuid();
  std::vector<VelmoraXVN_Backup_Set> sets = {make_set(resource, "vm-3", "full", "", 100),
                                             make_set(resource, "vm-3", "incremental", "", 200),
                                             make_set(resource, "vm-3", "incremental", "", 300)};
  // The parents are linked here because the uuids exist only once the vector is built.
  sets[1].parent_id = sets[0].uuid;
  sets[2].parent_id = sets[1].uuid;
  // A checkpoint of its own marks the newest set, so the check below shows that uuid and
  // checkpoint come from the same set.
  sets[2].checkpoint_id = 33;
  auto op = catalog_operator();
  // Committed newest first: the view orders by end time, not by arrival.
  for (auto it = sets.rbegin(); it != sets.rend(); ++it)
    ASSERT_TRUE(op->commit(*it, true));
  Base_Catalog base;
  ASSERT_TRUE(velmoraxvn::get_last_base_catalog(*op, "vm-3", resource, POOL, "incremental", base));
  EXPECT_EQ(base.set_uuid, sets[2].uuid);
  EXPECT_EQ(base.checkpoint_id, 33);
}

// The kind of the next backup decides which sets can be its base. With fulls at 100 and 200 and an
// incremental at 300, "cumulative" passes over the newer incremental and takes the full at 200,
// while "incremental" takes the set at 300.
TEST_F(Round_Trip, a_cumulative_backup_builds_on_the_last_full_set) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set old_full = make_set(resource, "vm-4", "full", "", 100);
  VelmoraXVN_Backup_Set last_full = make_set(resource, "vm-4", "full", "", 200);
  VelmoraXVN_Backup_Set inc = make_set(resource, "vm-4", "incremental", last_full.uuid, 300);
  auto op = catalog_operator();
  for (VelmoraXVN_Backup_Set* s : {&old_full, &last_full, &inc})
    ASSERT_TRUE(op->commit(*s, true));
  Base_Catalog base;
  ASSERT_TRUE(velmoraxvn::get_last_base_catalog(*op, "vm-4", resource, POOL, "cumulative", base));
  EXPECT_EQ(base.set_uuid, last_full.uuid);
  Base_Catalog any;
  ASSERT_TRUE(velmoraxvn::get_last_base_catalog(*op, "vm-4", resource, POOL, "incremental", any));
  EXPECT_EQ(any.set_uuid, inc.uuid);
  // Another pool holds no base of this machine.
  Log_Capture log;
  Base_Catalog none;
  EXPECT_FALSE(
      velmoraxvn::get_last_base_catalog(*op, "vm-4", resource, fresh_uuid(), "full", none));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "cats is empty array!\n"));
}

TEST_F(Round_Trip, a_resent_commit_succeeds_and_another_set_under_its_uuid_fails) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set set = make_set(resource, "vm-5", "full", "", 100);
  auto op = catalog_operator();
  ASSERT_TRUE(op->commit(set, true));
  // The same content under the same uuid counts as already stored, which is what lets an operator
  // resend after a lost answer.
  EXPECT_TRUE(op->commit(set, true));

  VelmoraXVN_Backup_Set other = set;
  // One changed field is enough to make this a different set under a used uuid, which the server
  // answers with 409 instead of overwriting.
  other.size += 1;
  Log_Capture log;
  EXPECT_FALSE(op->commit(other, true));
  EXPECT_TRUE(log.contains(LM_ERROR, "status 409"));
  EXPECT_TRUE(log.contains(LM_ERROR, "The backup server did not store backup set (" + set.uuid));

  VelmoraXVN_Backup_Set got;
  ASSERT_TRUE(velmoraxvn::get_catalog(*op, set.uuid, resource, got));
  // The first commit stays in place; the refused one leaves no trace in the size.
  EXPECT_EQ(got.size, set.size);
}

TEST_F(Round_Trip, a_hostile_uuid_text_is_only_data) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set before = make_set(resource, "vm-6", "full", "", 100);
  VelmoraXVN_Backup_Set hostile = make_set(resource, "vm-6", "full", "", 200);
  // The quotes, bracket and semicolon would end a string early if the uuid were pasted into a JSON
  // body or an SQL statement unescaped.
  hostile.uuid = "x\"'); DROP TABLE backup_sets; --";
  auto op = catalog_operator();
  ASSERT_TRUE(op->commit(before, true));
  ASSERT_TRUE(op->commit(hostile, true));
  VelmoraXVN_Backup_Set got;
  ASSERT_TRUE(velmoraxvn::get_catalog(*op, hostile.uuid, resource, got));
  EXPECT_EQ(got.uuid, hostile.uuid);
  // Reading the earlier set afterwards shows that the table and its rows outlived the hostile
  // text.
  ASSERT_TRUE(velmoraxvn::get_catalog(*op, before.uuid, resource, got));
  EXPECT_EQ(got.uuid, before.uuid);
}

TEST_F(Round_Trip, a_wrong_access_key_commits_nothing) {
  const std::string resource = fresh_uuid();
  VelmoraXVN_Backup_Set set = make_set(resource, "vm-7", "full", "", 100);
  auto wrong = catalog_operator("not-the-agents-key");
  // Captures both the refused commit and the later read, so the two log checks share it.
  Log_Capture log;
  EXPECT_FALSE(wrong->commit(set, true));
  EXPECT_TRUE(log.contains(LM_ERROR, "status 401"));
  VelmoraXVN_Backup_Set got;
  // Reads with the right key, so the failure means that the set is absent, not that the read was
  // refused too.
  EXPECT_FALSE(velmoraxvn::get_catalog(*catalog_operator(), set.uuid, resource, got));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "arr is empty array!\n"));
}

}  // namespace
}  // namespace module_catalog_test

// Tags as the platform lists them and as the console receives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_tag.h"
#include "tests/unit/module_xvn/inventory_suite.h"

namespace records_test {

using velmoraxvn::XVN_Tag;

// Supplies the tag record's data to the shared load and store suites and checks that a stored tag
// can be loaded again. Tags keep three text members, all of them required and named alike in the
// platform's and the console's JSON, which is what makes the reload possible.
template <>
struct Inventory_Table<XVN_Tag> {
  static constexpr const char* fixture = "platform/inventory_tags.json";
  static constexpr const char* elements = "/data/data";

  static std::vector<XVN_Tag> listed() {
    return {{"tag-0001", "nightly", "proj-5a1e0c2d-0001"},
            {"tag-0002", "keep 90 days", "proj-5a1e0c2d-0002"}};
  }

  static std::vector<std::string> required() { return {"id", "name", "project_id"}; }
  static std::string failure(const std::string& why) {
    return "Failed to parse tag " + why + ".\n";
  }

  // Required means present and a text, not filled: "" is accepted as a name and kept as an empty
  // string. Erasing color must leave the loaded tag as it was.
  static std::vector<Load_Row<XVN_Tag>> rows() {
    return {
        {.name = "an empty name is a name",
         .edits = {set("/name", "")},
         .expect = [](XVN_Tag& t) { t.name.clear(); }},
        {.name = "members it does not keep", .edits = {erase("/color")}},
    };
  }

  static constexpr const char* stored = R"([
    {"id": "tag-0001", "name": "nightly", "project_id": "proj-5a1e0c2d-0001"},
    {"id": "tag-0002", "name": "keep 90 days", "project_id": "proj-5a1e0c2d-0002"}
  ])";
};

INSTANTIATE_TYPED_TEST_SUITE_P(Tag, Inventory_Load, XVN_Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Tag, Inventory_Store, XVN_Tag);

TEST(Inventory_Tag, ReloadsWhatItStores) {
  expect_reloads(Inventory_Table<XVN_Tag>::listed().back());
}

}  // namespace records_test

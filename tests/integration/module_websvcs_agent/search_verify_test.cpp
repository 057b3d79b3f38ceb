// Searching by a part of a name and verifying machine names, letter case ignored, against
// xvn-sim's full seed with three more machines: one without a name and two whose names
// differ only in case.

#include "tests/integration/module_websvcs_agent/inventory_suite.h"

namespace inventory_test {
namespace {

// Records differ only in id and name, and the disk fields derive from the id: "vm-unnamed" owns
// "vm-unnamed-disk0" in file "vm-unnamed-disk0.raw".
Value machine(const std::string& id, const std::string& name) {
  return Object{{"id", id},
                {"name", name},
                {"status", "stopped"},
                {"az_id", POOL_WEST},
                {"az_name", "pool-west"},
                {"host_id", "host-9d1f2a40-0002-4c3e-8a55-7e2b6c1d0a02"},
                {"host_name", "xvn-node-west-01"},
                {"vmtype", "vm"},
                {"disks", Array{Object{{"id", id + "-disk0"},
                                       {"size_mb", 1.0},
                                       {"type", "raw"},
                                       {"storage_id", "st-west-01"},
                                       {"storage_name", "hdd-west"},
                                       {"storage_file", id + "-disk0.raw"}}}}};
}

class Search_And_Verify : public Inventory_Suite {
 public:
  static void SetUpTestSuite() {
    // This static function hides the base one, and gtest calls just the one it finds, so the base
    // set-up is called by hand. It goes first because the post below needs a simulator to talk to.
    Inventory_Suite::SetUpTestSuite();
    const Array added{machine("vm-unnamed", ""), machine("vm-web-lower", "web-case"),
                      machine("vm-web-upper", "Web-Case")};
    httplib::Client control = xvn_control();
    // Posted once for the suite, so every test here must expect these three machines, in this
    // order after the seed's.
    const auto r = control.Post("/_sim/machines", json_spirit::JSON_Dump(Value(added)).str(),
                                "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }

 protected:
  Array search(const std::string& type, const std::string& text) {
    return listed(params("search", type, {{"name", text}}));
  }
  // Takes a raw Array so that tests can pass elements that are not strings.
  Array verify(Array vms) { return listed(params("verify", "VirtualMachine", {{"vms", vms}})); }

  // Keeps order and duplicates. Ids tell apart machines whose names are equal when case is
  // ignored.
  static std::vector<std::string> ids(const Array& objects) {
    std::vector<std::string> out;
    for (const Value& v : objects)
      out.push_back(v.get_obj().at("id").get_str());
    return out;
  }
};

TEST_F(Search_And_Verify, SearchMatchesAnyPartOfTheNameIgnoringCase) {
  struct Case {
    const char* type;
    const char* text;
    std::vector<std::string> expected;
  };
  // The nameless machine belongs to every machine search, even "nothing-like-it", so "" appears in
  // each of those rows. An empty search text matches all objects of the type. The comparison is
  // ordered: "wEb" must give the added machines as posted.
  const Case cases[] = {
      {"VirtualMachine", "SMALL-0", {"small-01", "small-02", "small-03", ""}},
      {"VirtualMachine", "ll-03", {"small-03", ""}},
      {"VirtualMachine", "wEb", {"", "web-case", "Web-Case"}},
      {"VirtualMachine", "nothing-like-it", {""}},
      {"VirtualMachine", "", {"small-01", "small-02", "small-03", "", "web-case", "Web-Case"}},
      {"HostSystem", "EAST", {"xvn-node-east-01", "xvn-node-east-02"}},
      {"HostSystem", "", {"xvn-node-east-01", "xvn-node-east-02", "xvn-node-west-01"}},
      {"Group", "Prod", {"production"}},
      {"Group", "", {"production", "staging"}},
      {"ResourcePool", "WEST", {"pool-west"}},
      {"ResourcePool", "lake", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.text + "\"");
    const Array found = search(c.type, c.text);
    EXPECT_EQ(names(found), c.expected);
    for (const Value& v : found) {
      EXPECT_EQ(v.get_obj().at("type"), Value(c.type));
      EXPECT_EQ(v.get_obj().count("has_children"), 0u);
    }
  }
}

TEST_F(Search_And_Verify, FoundMachinesKeepTheirDisks) {
  const Array found = search("VirtualMachine", "small-02");
  // The second id is the nameless machine again. This is an ASSERT because `found[0]` is read
  // next.
  ASSERT_EQ(ids(found), (std::vector<std::string>{"vm-small-02", "vm-unnamed"}));
  EXPECT_EQ(found[0].get_obj().at("disks").get_array().size(), 2u);
}

TEST_F(Search_And_Verify, VerifyAnswersEachNamedMachineThatExists) {
  struct Case {
    const char* what;
    Array vms;
    std::vector<std::string> expected_ids;
  };
  // Answers follow the request element by element, so "small-01" and "SMALL-01" yield the same
  // machine twice and the stranger yields nothing. 'W' sorts before 'w', so even an exact
  // "web-case" is answered with vm-web-upper. The empty name matches only the nameless machine,
  // unlike an empty search text, which matches everything.
  const Case cases[] = {
      {"one machine twice in two cases, and a stranger",
       Array{"small-01", "SMALL-01", "no-such-machine"},
       {"vm-small-01", "vm-small-01"}},
      {"names differing only in case answer the first in byte order",
       Array{"web-case", "WEB-CASE", "Web-Case"},
       {"vm-web-upper", "vm-web-upper", "vm-web-upper"}},
      {"elements that are no text are skipped",
       Array{7, Value(), "small-03", Array{}},
       {"vm-small-03"}},
      {"an empty list", Array{}, {}},
      {"the empty name", Array{""}, {"vm-unnamed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Array found = verify(c.vms);
    EXPECT_EQ(ids(found), c.expected_ids);
    for (const Value& v : found)
      EXPECT_EQ(v.get_obj().count("disks"), 1u);
  }
}

}  // namespace
}  // namespace inventory_test

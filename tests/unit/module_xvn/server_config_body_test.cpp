// The body of the platform's create-machine request, against golden files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/value.h"
#include "module/xvn/server_config.h"
#include "tests/unit/module_xvn/fixtures.h"

namespace {

using json_spirit::Value;
using velmoraxvn::Server_Config;

// The machine that server_config_body.json describes. Its parts hold members that the body
// leaves out: the CD-ROM's drive, the empty texts of the adapters and the BIOS.
Server_Config golden_config() {
  // Members not assigned here keep their defaults. A change to any value that the body writes must
  // be made in the golden files as well.
  Server_Config c;
  c.resource_pool_id = "az-north-1";
  c.host_id = "host-11";
  c.group_id = "grp-apps";
  c.datastore_id = "ds-fast";
  c.server_name = "web-01-restored";
  c.cpu = {.numa_enabled = true, .sockets = 4, .cores = 2, .type = "host-passthrough"};
  c.memory = {.balloon_enabled = true, .size_gb = 16};
  // The first adapter gives a MAC address, the second a port and connected = false, so between
  // them they cover members that one adapter alone would leave at their defaults.
  c.network_adapters = {{.vif_id = "net0", .mac_address = "52:54:00:1a:2b:3c"},
                        {.connected = false, .vif_id = "net1", .port_id = "port-77"}};
  // The order of the disks counts, because the body lists them in a JSON array and arrays compare
  // element by element.
  c.disks = {{.size_gb = 40, .device_id = "vda", .format_type = "qcow2"},
             {.size_gb = 200, .device_id = "vdb", .format_type = "raw"}};
  c.graphics = {.graphics_type = "vnc"};
  c.os_options = {.arch = "x86_64", .kernel_name = "linux", .distribution_name = "debian"};
  c.bios = {
      .boot_delay_seconds = 3, .bios_type = "uefi", .boot_order = "disk,cdrom", .boot_disk = "vda"};
  c.advanced_options = {.ha_enabled = true,
                        .encrypted = true,
                        .tpm_enabled = true,
                        .vd_agent_enabled = true,
                        .board_type = "q35",
                        .restore_mode = "new"};
  c.cdroms = {{.id = "cdrom-0", .drive = {.datastore_id = "ds-iso", .path = "/iso/a.iso"}}};
  return c;
}

// One variation of the golden machine: change edits a fresh copy of it, and the body written from
// that copy must equal the golden file. The test calls change without checking it, so a row that
// changes nothing still needs an empty lambda; an empty std::function would throw.
struct Body_Row {
  std::string name;
  std::function<void(Server_Config&)> change;
  std::string golden;  // below tests/fixtures/platform
};

std::string shown(const Value& v) {
  return json_spirit::JSON_Dump(v, true).str();
}

TEST(Server_Config_Body, MatchesGoldenFiles) {
  // The lifespan row assigns a whole new Advanced_Options, so the switches and texts that
  // golden_config() sets there go back to their defaults, and only lifespan differs from an
  // untouched set of options.
  const std::vector<Body_Row> rows = {
      {"whole machine", [](Server_Config&) {}, "server_config_body.json"},
      {"no group and host",
       [](Server_Config& c) {
         c.group_id.clear();
         c.host_id.clear();
       },
       "server_config_body_no_group_host.json"},
      {"no adapters", [](Server_Config& c) { c.network_adapters.clear(); },
       "server_config_body_no_adapters.json"},
      {"no disks", [](Server_Config& c) { c.disks.clear(); }, "server_config_body_no_disks.json"},
      {"no CD-ROMs", [](Server_Config& c) { c.cdroms.clear(); },
       "server_config_body_no_cdroms.json"},
      {"only lifespan set", [](Server_Config& c) { c.advanced_options = {.lifespan = "30d"}; },
       "server_config_body_lifespan_only.json"},
  };
  for (const Body_Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so that the adapters cleared by one row are there again for the
    // next.
    Server_Config config = golden_config();
    row.change(config);
    Value body;
    // A failed write ends the whole test, so later rows do not run; a mere difference from the
    // golden file is reported and the loop goes on.
    ASSERT_TRUE(config >> body);
    const Value golden = load_fixture("platform/" + row.golden);
    // Parsed values are compared, not text, so the layout of the golden file does not matter. Both
    // sides are dumped only for the message.
    EXPECT_EQ(body, golden) << "written:\n" << shown(body) << "\ngolden:\n" << shown(golden);
  }
}

TEST(Server_Config_Body, ReplacesWhatTheValueHeld) {
  // The value already holds a key that the body writes. The result must equal the same file that a
  // null value leads to in the first row above, so "stale" must not survive the write.
  Value body = Value(json_spirit::Object{{"resource_pool_id", "stale"}});
  ASSERT_TRUE(golden_config() >> body);
  EXPECT_EQ(body, load_fixture("platform/server_config_body.json"));
}

}  // namespace

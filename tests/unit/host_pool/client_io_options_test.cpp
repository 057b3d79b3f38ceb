// The storage-pool I/O options as a servant receives them inside its params.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/value.h"
#include "host/pool/client_io_options.h"
#include "tests/support/log_capture.h"
#include "tests/unit/module_common/job_record_rows.h"

namespace job_records_test {
namespace {

using Options = Client_IO_Base::Options;

// Writes the options into an Object with operator>> and wraps it as a Value. The check is an
// EXPECT because a function that returns a value cannot use ASSERT, so a failed write is reported
// and the test goes on.
Value stored_io(const Options& io) {
  Object o;
  EXPECT_TRUE(io >> o);
  return Value(o);
}

// The reading side starts from default options. A member dropped on the way out or back is
// therefore noticed where test_io_opts() gives it a value other than the default.
TEST(Client_IO_Options, RoundTripThroughTextKeepsEveryMember) {
  const Options io = test_io_opts();
  const Value back = reparsed(stored_io(io));
  Options loaded;
  ASSERT_TRUE(loaded << back.get_obj());
  EXPECT_EQ(loaded, io);
}

// The whole document is compared, so a missing key or one too many fails just as a wrong value
// does. A new member that is written has to be added to this text too.
TEST(Client_IO_Options, WritesOneKeyPerMember) {
  EXPECT_EQ(stored_io(test_io_opts()), parsed(R"({"overwrite": true, "max_seconds_retry": 900,
                       "resumption_buffer_size": 1048576,
                       "rate_limits": {"read_bytes_per_second": 50000000,
                                       "write_bytes_per_second": 20000000},
                       "compression_method": 3, "compression_level": 7,
                       "server_side_dedup": true, "d2t_access_mode": 2,
                       "extra_options": {"X-Pellar-Access-Key": "agent-key-9"}})"));
}

TEST(Client_IO_Options, MissingMembersKeepTheirValues) {
  const Options io = test_io_opts();
  struct Row {
    std::string name;
    Value doc;
  };
  const std::vector<Row> rows = {
      {"empty object", Object()},
      {"rate limits without their limits", parsed(R"({"rate_limits": {}})")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from the filled options, not from defaults: a read that reset absent members would go
    // unseen if they already held their defaults.
    Options loaded = io;
    ASSERT_TRUE(loaded << row.doc.get_obj());
    EXPECT_EQ(loaded, io);
  }
}

// The starting set holds the access key, which must be gone after the read. Merging the two sets
// would leave two entries instead of one.
TEST(Client_IO_Options, ExtraOptionsPresentReplaceTheWholeSet) {
  Options loaded = test_io_opts();
  ASSERT_TRUE(loaded << parsed(R"({"extra_options": {"X-Trace": "on"}})").get_obj());
  EXPECT_EQ(loaded.extra_options, (std::map<std::string, std::string>{{"X-Trace", "on"}}));
}

// The second call for the same key overwrites "first", so two entries remain after three calls.
TEST(Client_IO_Options, SetExtraOptionAddsOrReplaces) {
  Options io;
  io.set_extra_option("X-Trace", "on");
  io.set_extra_option("X-Pellar-Access-Key", "first");
  io.set_extra_option("X-Pellar-Access-Key", "second");
  EXPECT_EQ(io.extra_options, (std::map<std::string, std::string>{{"X-Pellar-Access-Key", "second"},
                                                                  {"X-Trace", "on"}}));
}

// A member of another kind or out of range fails the whole read and changes nothing; the line
// names the key and never the text, which may be an access key.
TEST(Client_IO_Options, RefusedMemberFailsAndChangesNothing) {
  // One edit to an otherwise valid document, with the exact log text expected for it, newline
  // included.
  struct Row {
    std::string name;
    Edit edit;
    std::string line;
  };
  const std::string invalid = "Invalid storage-pool I/O option ";
  // Values are chosen close to the accepted ones: access mode 3 is refused while 2 is written by a
  // valid set, and 1L << 40 (1099511627776) fits a 64-bit integer but not a 32-bit int, whose
  // maximum is 2147483647.
  const std::vector<Row> rows = {
      {"overwrite as a number", set("/overwrite", 1), invalid + "\"overwrite\".\n"},
      {"negative retry time", set("/max_seconds_retry", -1), invalid + "\"max_seconds_retry\".\n"},
      {"buffer size as text", set("/resumption_buffer_size", "4M"),
       invalid + "\"resumption_buffer_size\".\n"},
      {"rate limits as a number", set("/rate_limits", 5), invalid + "\"rate_limits\".\n"},
      {"read limit as a real", set("/rate_limits/read_bytes_per_second", 1.5),
       invalid + "\"read_bytes_per_second\".\n"},
      {"compression level beyond an int", set("/compression_level", Value(1L << 40)),
       invalid + "\"compression_level\".\n"},
      {"dedup as text", set("/server_side_dedup", "yes"), invalid + "\"server_side_dedup\".\n"},
      {"access mode with no mode behind it", set("/d2t_access_mode", 3),
       invalid + "\"d2t_access_mode\".\n"},
      {"extra options as an array", set("/extra_options", Array()),
       invalid + "\"extra_options\".\n"},
      {"extra option that is no text", set("/extra_options/X-Pellar-Access-Key", 42),
       "Invalid storage-pool I/O extra option \"X-Pellar-Access-Key\".\n"},
  };
  const Value doc = stored_io(test_io_opts());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Options loaded;
    std::vector<Log_Capture::Line> lines;
    {
      // The capture lasts for this scope, so its lines are copied out before it ends and the
      // checks run after it.
      Log_Capture capture;
      EXPECT_FALSE(loaded << edited(doc, {row.edit}).get_obj());
      lines = capture.lines();
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LM_ERROR);
    EXPECT_EQ(lines[0].text, row.line);
    // The other members of the document are valid and differ from the defaults in places, so a
    // read that assigned members one by one before meeting the bad one would show here.
    EXPECT_EQ(loaded, Options());
  }
}

}  // namespace
}  // namespace job_records_test

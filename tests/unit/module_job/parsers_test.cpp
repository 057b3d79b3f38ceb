// The options and source document parsers: the document kept whole, the source's top-level
// "id" and "name" captured, and the document written back unchanged.

#include <gtest/gtest.h>

#include <string>

#include "host/job/job_creator.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/yajl_handler.h"
#include "module/job/job_parsers.h"
#include "module/job/opts_src.h"

namespace {

using json_spirit::Value;

// Takes a concrete parser as well as a plain YAJL_Handler. A parse error is recorded as a test
// failure with its text, and the test carries on.
template <typename Parser>
Parser& feed(Parser& parser, const std::string& text) {
  std::string error;
  EXPECT_EQ(yajl_feed(parser, text, &error), 0) << error;
  return parser;
}

// Gives the expected side of the comparisons. Comparing parsed values and not text keeps
// whitespace from mattering.
Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error;
  return v;
}

// Writes a holder back through a YAJL generator, as the host does when it saves a definition.
template <typename Holder>
std::string written_back(Holder& holder) {
  yajl_gen gen = yajl_gen_alloc(nullptr);
  holder.generate(gen);
  const unsigned char* buf = nullptr;
  size_t len = 0;
  // The buffer belongs to the generator, so the text is copied out before yajl_gen_free.
  yajl_gen_get_buf(gen, &buf, &len);
  std::string out(reinterpret_cast<const char*>(buf), len);
  yajl_gen_free(gen);
  return out;
}

// Ids and names also occur at deeper levels. A parser that ignored depth and kept the last one
// seen would report "nested-id" instead of "src-1".
const char* const source_doc = R"({
  "id": "src-1",
  "name": "platform",
  "entries": [{"id": "vm-1", "name": "web", "disks": [{"id": "d-1"}]}],
  "extra": {"id": "nested-id", "name": "nested-name"}
})";

TEST(Source_Parser, CapturesOnlyTopLevelIdAndName) {
  Job_Source_Parser<velmoraxvn::Backup_Source> parser;
  feed(parser, source_doc);
  auto holder = parser.result();
  ASSERT_NE(holder.get(), nullptr);
  EXPECT_EQ(holder->id(), "src-1");
  EXPECT_EQ(holder->name(), "platform");
  // Every string also stays in the document.
  EXPECT_EQ(holder->value(), parsed(source_doc));
}

TEST(Source_Parser, NonTextIdIsNotCaptured) {
  Job_Source_Parser<velmoraxvn::Restore_Source> parser;
  feed(parser, R"({"id": 5, "name": null, "entries": []})");
  // The number 5 is not captured as an id, yet it remains in the document, as the last check
  // shows.
  EXPECT_EQ(parser.result()->id(), "");
  EXPECT_EQ(parser.result()->name(), "");
  EXPECT_EQ(parser.result()->value().get_obj().at("id"), Value(5));
}

TEST(Source_Parser, KeysAreCaseSensitiveAndTextMayHoldZeroBytes) {
  Job_Source_Parser<velmoraxvn::Backup_Source> parser;
  feed(parser, R"({"ID": "upper", "name": "a\u0000b"})");
  EXPECT_EQ(parser.result()->id(), "");
  // The explicit length 3 is needed: built from the literal alone, the string would end at the
  // zero byte and hold just "a".
  EXPECT_EQ(parser.result()->name(), std::string("a\0b", 3));
}

TEST(Options_Parser, WritesBackTheSameDocumentUnknownMembersIncluded) {
  // The two large numbers are the greatest unsigned and the least signed 64-bit values, so both
  // ends of the integer range pass through the parser and the generator.
  const std::string doc = R"({
    "parallel_vms": 4, "exclusion": ["tmp-*", "test?"],
    "unknown_member": {"deep": [1, 2.5, true, null, "x"], "big": 18446744073709551615},
    "negative": -9223372036854775808
  })";
  Job_JSON_Parser<velmoraxvn::Backup_Options> parser;
  feed(parser, doc);
  auto holder = parser.result();
  EXPECT_EQ(parsed(written_back(*holder)), parsed(doc));
}

TEST(Options_Parser, SourceIsWrittenBackUnchangedToo) {
  Job_Source_Parser<velmoraxvn::Restore_Source> parser;
  feed(parser, source_doc);
  EXPECT_EQ(parsed(written_back(*parser.result())), parsed(source_doc));
}

TEST(Options_Parser, ResultIsOneSharedHolder) {
  Job_JSON_Parser<velmoraxvn::Restore_Options> parser;
  auto first = parser.result();
  auto second = parser.result();
  // Repeated calls hand out the same object, even before anything was fed, so a change made
  // through one handle is seen through the other.
  EXPECT_EQ(first.get(), second.get());
}

TEST(Options_Parser, HolderOutlivesTheParserThroughTheFrameworkRecord) {
  // Declared outside the block, so the holder's only remaining owner after the parser is gone is
  // this base-class pointer.
  std::shared_ptr<Job_Options> options;
  {
    Job_JSON_Parser<velmoraxvn::Backup_Options> parser;
    feed(parser, R"({"parallel_vms": 2})");
    options = parser.job_options();
    // An options parser has no source to offer and says so with null.
    EXPECT_EQ(parser.job_source(), nullptr);
  }
  auto* holder = dynamic_cast<velmoraxvn::Backup_Options*>(options.get());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->value().get_obj().at("parallel_vms"), Value(2));
}

TEST(Parser_Creator, CreatesAndDestroysParsers) {
  Object_Creator_Impl_T<Object_Creator_T<YAJL_Handler>,
                        Job_Source_Parser<velmoraxvn::Backup_Source>>
      creator;
  YAJL_Handler* handler = creator.create();
  ASSERT_NE(handler, nullptr);
  feed(*handler, R"({"id": "a"})");
  // The creator hands out the parser as a YAJL_Handler; the cast reaches the interface of the same
  // object that gives access to the parsed documents.
  auto* provider = dynamic_cast<Job_Document_Provider*>(handler);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->job_source()->id(), "a");
  // The handler goes back to the creator that made it. A null handler is accepted as well.
  creator.destroy(handler);
  creator.destroy(nullptr);
}

}  // namespace

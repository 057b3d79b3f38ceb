/*
 * Checks how a JSON job definition becomes a Job_Definition. The reader takes the document and two
 * parser factories, one for the "options" member and one for "source", and keeps the holders those
 * parsers hand back. The test supplies simple parsers that rebuild their document, and factories
 * that count what they make and destroy. Each test starts from one complete, valid definition,
 * changes it, and looks at either the fields or the error text. The fixture's read helper also
 * checks after each call that no parser was left over, on success and on failure alike.
 */
#include "host/job/job_definition_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/json/json_parser.h"
#include "host/json/object_get.h"
#include "host/json/parse.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// The holders a module would keep: the test's keep the whole document.
class Test_Options : public Job_Options {
 public:
  explicit Test_Options(Value d) : doc(std::move(d)) {}
  Value doc;
};

// Inherits id and name from Job_Source, which the parser below fills in, and adds the document so
// that a test can compare it with the input.
class Test_Source : public Job_Source {
 public:
  explicit Test_Source(Value d) : doc(std::move(d)) {}
  Value doc;
};

// A module's document parser: builds the document from the reader's events and gives it as
// both kinds of holder. A member named "refuse" stops the parse, as a module does for a
// member it can't accept.
class Test_Document_Parser : public json_spirit::JSON_Parser, public Job_Document_Provider {
 public:
  // The parser writes its result into doc_. The address is passed in the constructor body because
  // doc_ is constructed only after the base classes.
  Test_Document_Parser() { result(&doc_); }

  int handle_map_key_i(const char* text, size_t len) override {
    // The key comes as a pointer with a length, so the view is built from both and doesn't count
    // on a terminating zero.
    if (std::string_view(text, len) == "refuse")
      return stop("the module refuses this member");
    return JSON_Parser::handle_map_key_i(text, len);
  }
  // The holder gets a copy of doc_. That matters because the parser is destroyed before the reader
  // returns, while the definition keeps the holder.
  std::shared_ptr<Job_Options> job_options() override {
    return std::make_shared<Test_Options>(doc_);
  }
  std::shared_ptr<Job_Source> job_source() override {
    auto s = std::make_shared<Test_Source>(doc_);
    // A member that is missing leaves the id or name of the source as it was constructed, and a
    // document that isn't an object is still handed on in the holder.
    if (doc_.type() == json_spirit::obj_type) {
      if (const Value* id = json_spirit::object_get_value(doc_.get_obj(), "id"))
        s->id(id->get_str());
      if (const Value* name = json_spirit::object_get_value(doc_.get_obj(), "name"))
        s->name(name->get_str());
    }
    return s;
  }

 private:
  Value doc_;
};

// Stands in for a module's parser factory. Comparing the two counters shows whether each parser
// went back to the factory that made it.
class Test_Creator : public Object_Creator_T<YAJL_Handler> {
 public:
  YAJL_Handler* create() override {
    ++created;
    return new Test_Document_Parser;
  }
  void destroy(YAJL_Handler* h) override {
    ++destroyed;
    delete h;
  }
  int created = 0;
  int destroyed = 0;
};

// The baseline for all tests here. Values of the same kind differ, such as 1000000 for reading and
// 2000000 for writing, so two fields swapped by the reader would show up.
const char good_definition[] = R"({
  "id": "5b8f2c1e-3d4a-4f6b-9c7d-2e1f0a9b8c7d",
  "uid": "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",
  "name": "nightly",
  "type": "backup",
  "subtype": "incremental",
  "host_id": "a3c9e5d1-7b2f-4e8a-9d6c-1f0e2b3a4c5d",
  "revision": 3,
  "agent": "agent-01",
  "retry": { "count": 2, "interval": 60, "max_seconds": 600 },
  "rate_limits": { "read_bytes_per_second": 1000000, "write_bytes_per_second": 2000000 },
  "resumption_buffer_size": 65536,
  "server_side_dedup": true,
  "backup_protection_password": "s3cret",
  "precondition": "test -d /data",
  "pre_action": "echo before",
  "post_action": "echo after",
  "ignore_pre_action_failure": true,
  "ignore_post_action_failure": false,
  "run_post_action_always": true,
  "schedules": [ { "type": 7 }, { "type": 2 } ],
  "target": { "id": "c7d8e9f0-1a2b-4c3d-8e4f-5a6b7c8d9e0f", "name": "pool-a",
              "device_id": "dev-1", "password": "pool-pw" },
  "options": { "parallel_vms": 2, "transport_mode": "nbd" },
  "source": { "id": "platform-1", "name": "xvn-platform", "entries": [] }
})";

class ReadJobDefinitionTest : public ::testing::Test {
 protected:
  // A baseline that doesn't parse is a fatal failure, so no test goes on with an empty document.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(json_spirit::parse(good_definition, doc_, &why)) << why;
  }

  // The pair of factories is in the order options, then source. The counters add up over all calls
  // in a test, so they are compared with each other and not with a fixed number.
  bool read(const Value& doc, Job_Definition& def, std::string& error) {
    bool ok = read_job_definition(doc, {&options_, &source_}, def, &error);
    EXPECT_EQ(options_.created, options_.destroyed) << "every parser made is destroyed";
    EXPECT_EQ(source_.created, source_.destroyed) << "every parser made is destroyed";
    return ok;
  }

  // Returns a reference into doc_, so a change made through it is seen by the next read of doc_.
  Object& member(const char* key) { return doc_.get_obj()[key].get_obj(); }

  Value doc_;
  Test_Creator options_, source_;
};

TEST_F(ReadJobDefinitionTest, EveryFieldLandsInTheDefinition) {
  Job_Definition def;
  std::string error;
  ASSERT_TRUE(read(doc_, def, error)) << error;

  EXPECT_EQ(def.id(), "5b8f2c1e-3d4a-4f6b-9c7d-2e1f0a9b8c7d");
  EXPECT_EQ(def.uid(), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  EXPECT_EQ(def.name(), "nightly");
  EXPECT_EQ(def.type(), JOB_DEFINITION_BACKUP);
  EXPECT_EQ(def.subtype(), JOB_DEFINITION_SUBTYPE_INCREMENTAL);
  EXPECT_EQ(def.host_id(), "a3c9e5d1-7b2f-4e8a-9d6c-1f0e2b3a4c5d");
  EXPECT_EQ(def.job_revision(), 3);
  EXPECT_EQ(def.agent(), "agent-01");
  EXPECT_EQ(def.retry_count(), 2);
  EXPECT_EQ(def.retry_interval(), 60);
  EXPECT_EQ(def.max_seconds_retry(), 600u);
  EXPECT_EQ(def.rate_limits().read_bytes_per_second, 1000000u);
  EXPECT_EQ(def.rate_limits().write_bytes_per_second, 2000000u);
  EXPECT_EQ(def.resumption_buffer_size(), 65536u);
  EXPECT_TRUE(def.server_side_dedup());
  EXPECT_EQ(std::string(def.backup_protection_password()), "s3cret");
  EXPECT_EQ(def.precondition(), "test -d /data");
  EXPECT_EQ(def.pre_action(), "echo before");
  EXPECT_EQ(def.post_action(), "echo after");
  EXPECT_TRUE(def.ignore_pre_action_failure());
  EXPECT_FALSE(def.ignore_post_action_failure());
  EXPECT_TRUE(def.run_post_action_always());
  ASSERT_EQ(def.schedules().size(), 2u);
  // The schedule types come as numbers: 7 is on demand and 2 is daily, and the order of the array
  // is kept.
  EXPECT_EQ(def.schedules()[0]->type(), Job_Schedule::TYPE_ONDEMAND);
  EXPECT_EQ(def.schedules()[1]->type(), Job_Schedule::TYPE_DAILY);
  EXPECT_EQ(def.target().id(), "c7d8e9f0-1a2b-4c3d-8e4f-5a6b7c8d9e0f");
  EXPECT_EQ(def.target().name(), "pool-a");
  EXPECT_EQ(def.target().device_id(), "dev-1");
  EXPECT_EQ(std::string(def.target().password()), "pool-pw");

  // The documents went through the module's parsers, one each, and their holders are kept.
  EXPECT_EQ(options_.created, 1);
  EXPECT_EQ(source_.created, 1);
  // The cast succeeds only if the definition holds the very kind of object the test's parser made.
  // Comparing its document with the input then shows that the parser events carried all of it.
  auto* options = dynamic_cast<Test_Options*>(def.options());
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->doc, doc_.get_obj().at("options"));
  auto* source = dynamic_cast<Test_Source*>(def.source());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->doc, doc_.get_obj().at("source"));
  EXPECT_EQ(source->id(), "platform-1");
  EXPECT_EQ(source->name(), "xvn-platform");
}

TEST_F(ReadJobDefinitionTest, OptionalMembersMayBeMissingOrNull) {
  Object& o = doc_.get_obj();
  for (const char* key : {"uid", "name", "subtype", "retry", "rate_limits", "schedules", "target",
                          "pre_action", "server_side_dedup"})
    o.erase(key);
  // A null counts the same as a missing member: the revision becomes 0, just as the erased members
  // below fall back to empty text, zero or an empty list.
  o["revision"] = Value();
  o["agent"] = Value();
  Job_Definition def;
  std::string error;
  ASSERT_TRUE(read(doc_, def, error)) << error;
  EXPECT_EQ(def.uid(), "");
  EXPECT_EQ(def.subtype(), JOB_DEFINITION_SUBTYPE_NONE);
  EXPECT_EQ(def.job_revision(), 0);
  EXPECT_EQ(def.retry_count(), 0);
  EXPECT_TRUE(def.schedules().empty());
  // The target can be asked for even when the document has none; its fields are then empty.
  EXPECT_EQ(def.target().id(), "");
}

TEST_F(ReadJobDefinitionTest, TypeAndSubtypeAlsoAsNumbers) {
  // Types and subtypes are numbered separately: 1 is a backup as a type and a full one as a
  // subtype. The first row has text for both.
  const struct {
    Value type, subtype;
    Job_Definition_Type want_type;
    Job_Definition_Subtype want_subtype;
  } cases[] = {
      {"restore", "vm", JOB_DEFINITION_RESTORE, JOB_DEFINITION_SUBTYPE_VM},
      {1, 1, JOB_DEFINITION_BACKUP, JOB_DEFINITION_SUBTYPE_FULL},
      {4, 23, JOB_DEFINITION_STORAGE, JOB_DEFINITION_SUBTYPE_DISK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_type);
    // Each row sets both members again, so nothing from the row before remains in the shared
    // document.
    doc_.get_obj()["type"] = c.type;
    doc_.get_obj()["subtype"] = c.subtype;
    // The type can be found from the document alone, before a definition is read, and must agree
    // with what the full read stores.
    EXPECT_EQ(job_definition_type_of(doc_), c.want_type);
    Job_Definition def;
    std::string error;
    ASSERT_TRUE(read(doc_, def, error)) << error;
    EXPECT_EQ(def.type(), c.want_type);
    EXPECT_EQ(def.subtype(), c.want_subtype);
  }
  // A document that isn't an object has no type, which is reported as JOB_DEFINITION_NONE.
  EXPECT_EQ(job_definition_type_of(Value(Array{})), JOB_DEFINITION_NONE);
}

TEST_F(ReadJobDefinitionTest, MalformedDefinitionNamesTheMemberAtFault) {
  // Each row breaks one thing in a valid document. The member expected in the error is the
  // top-level one, so a bad "count" inside "retry" is reported as "retry".
  const struct {
    const char* name;
    std::function<void(Object&)> change;
    const char* member;  // named in the error, with its quotes
  } cases[] = {
      {"id missing", [](Object& o) { o.erase("id"); }, "id"},
      {"id with a slash", [](Object& o) { o["id"] = "a/b"; }, "id"},
      {"id \"..\"", [](Object& o) { o["id"] = ".."; }, "id"},
      {"id a number", [](Object& o) { o["id"] = 5; }, "id"},
      {"type missing", [](Object& o) { o.erase("type"); }, "type"},
      {"type unknown text", [](Object& o) { o["type"] = "archive"; }, "type"},
      {"type unknown number", [](Object& o) { o["type"] = 99; }, "type"},
      {"subtype unknown text", [](Object& o) { o["subtype"] = "differential"; }, "subtype"},
      {"subtype unknown number", [](Object& o) { o["subtype"] = 99; }, "subtype"},
      {"subtype a bool", [](Object& o) { o["subtype"] = true; }, "subtype"},
      {"name a number", [](Object& o) { o["name"] = 7; }, "name"},
      {"revision a text", [](Object& o) { o["revision"] = "3"; }, "revision"},
      {"flag a text", [](Object& o) { o["run_post_action_always"] = "yes"; },
       "run_post_action_always"},
      {"retry count a text", [](Object& o) { o["retry"].get_obj()["count"] = "2"; }, "retry"},
      {"retry max_seconds negative", [](Object& o) { o["retry"].get_obj()["max_seconds"] = -1; },
       "retry"},
      {"retry a number", [](Object& o) { o["retry"] = 2; }, "retry"},
      {"rate limit negative",
       [](Object& o) { o["rate_limits"].get_obj()["read_bytes_per_second"] = -1; }, "rate_limits"},
      {"rate_limits a number", [](Object& o) { o["rate_limits"] = 100; }, "rate_limits"},
      {"schedule without a type", [](Object& o) { o["schedules"] = Array{Object{}}; }, "schedules"},
      {"schedules an object",
       [](Object& o) {
         // The object would be a valid schedule inside an array, so it is refused only for not
         // being in one.
         o["schedules"] = Object{{"type", 7}};
       },
       "schedules"},
      {"target not an object", [](Object& o) { o["target"] = "pool-a"; }, "target"},
      {"target id a number", [](Object& o) { o["target"].get_obj()["id"] = 5; }, "target"},
      {"options missing", [](Object& o) { o.erase("options"); }, "options"},
      {"source missing", [](Object& o) { o.erase("source"); }, "source"},
      {"options an array", [](Object& o) { o["options"] = Array{}; }, "options"},
      {"options refused by the module", [](Object& o) { o["options"].get_obj()["refuse"] = 1; },
       "options"},
      {"source refused by the module", [](Object& o) { o["source"].get_obj()["refuse"] = 1; },
       "source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row works on its own copy. Otherwise the faults would pile up, and a later row could
    // fail because of an earlier change.
    Value doc = doc_;
    c.change(doc.get_obj());
    Job_Definition def;
    std::string error;
    EXPECT_FALSE(read(doc, def, error));
    // The quotes are part of the search: "id" with its quotes isn't found within "uid" or
    // "host_id", so the error must name the right member.
    EXPECT_NE(error.find(std::string("\"") + c.member + "\""), std::string::npos) << error;
    // A failed read leaves no options in the definition, even in the rows where the options are
    // good and the source is refused.
    EXPECT_EQ(def.options(), nullptr);
  }
}

TEST_F(ReadJobDefinitionTest, RefusalsOutsideTheMembers) {
  Job_Definition def;
  std::string error;
  EXPECT_FALSE(read(Value(Array{}), def, error));
  EXPECT_FALSE(error.empty());

  // The module's parse error reaches the caller.
  member("source")["refuse"] = 1;
  // Clearing the text keeps the previous error from satisfying the next check.
  error.clear();
  EXPECT_FALSE(read(doc_, def, error));
  EXPECT_NE(error.find("the module refuses this member"), std::string::npos) << error;

  // A job type without a parser for its documents.
  member("source").erase("refuse");
  error.clear();
  // Calls the reader directly because the read helper always passes both factories. Here the
  // second is null, and the error must name the document that can't be parsed.
  EXPECT_FALSE(read_job_definition(doc_, {&options_, nullptr}, def, &error));
  EXPECT_NE(error.find("\"source\""), std::string::npos) << error;
}

}  // namespace

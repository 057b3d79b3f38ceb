// The host's JSON parser over any text. A text it accepts is written by the dumper and read
// back as the same value.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "host/json/json_dump.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  json_spirit::JSON_Dump dump(doc);
  if (!dump.ok())
    fuzz::fail("a parsed value is not written");
  json_spirit::Value again;
  std::string error;
  if (!json_spirit::parse(dump.str(), again, &error))
    fuzz::fail("a written value does not parse");
  if (!(again == doc))
    fuzz::fail("a written value reads back as another value");
  json_spirit::JSON_Dump pretty(doc, true);
  if (!pretty.ok())
    fuzz::fail("a parsed value is not written in pretty form");
}

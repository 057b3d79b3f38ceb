#include "host/json/parse.h"

#include <utility>

#include "host/json/json_parser.h"
#include "host/json/yajl_handler.h"

namespace json_spirit {

bool parse(const std::string& text, Value& out, std::string* error) {
  // Through a scratch value: the parser hands over the top-level value before
  // YAJL has looked for trailing garbage.
  Value parsed;
  JSON_Parser parser;
  parser.result(&parsed);
  if (yajl_feed(parser, text, error) != 0)
    return false;
  out = std::move(parsed);
  return true;
}

}  // namespace json_spirit

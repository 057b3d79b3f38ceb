/*
 * Works on a copy of the record: secret keys are removed at every depth, the access key is masked
 * in its two fixed places, and the rest is dumped to text.
 */
#include "module/servant/record_for_log.h"

#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "host/pool/pool_options.h"

namespace velmoraxvn {

namespace {

constexpr const char MASKED[] = "******";
// The pool header that carries the agent's access key among the I/O options' extras.
constexpr int ACCESS_KEY_HEAD = 49;

void drop_secret_keys(json_spirit::Value& v) {
  if (v.type() == json_spirit::obj_type) {
    json_spirit::Object& o = v.get_obj();
    // Erased before the walk over the members, so the recursion does not enter a removed value.
    o.erase("secret_key");
    for (auto& member : o)
      drop_secret_keys(member.second);
  } else if (v.type() == json_spirit::array_type) {
    for (json_spirit::Value& element : v.get_array())
      drop_secret_keys(element);
  }
}

void mask_access_key(json_spirit::Object& o) {
  // Asked first because indexing would add the key to a record that has none.
  if (o.count("access_key"))
    o["access_key"] = MASKED;
  json_spirit::Object* io = json_spirit::object_get_object(o, "io_opts");
  json_spirit::Object* extras = io ? json_spirit::object_get_object(*io, "extra_options") : nullptr;
  const char* head = http_head_string(ACCESS_KEY_HEAD, 0);
  if (extras && head && extras->count(head))
    (*extras)[head] = MASKED;
}

}  // namespace

std::string servant_record_for_log(const json_spirit::Value& record) {
  // The caller still needs the real secrets, so only the copy is changed.
  json_spirit::Value shown = record;
  drop_secret_keys(shown);
  if (shown.type() == json_spirit::obj_type)
    mask_access_key(shown.get_obj());
  return json_spirit::JSON_Dump(shown).str();
}

}  // namespace velmoraxvn

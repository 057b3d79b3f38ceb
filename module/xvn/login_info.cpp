/*
 * Converts a platform login from and to JSON and gives the log a text of it without the secret
 * member. The reader fills the fields straight from the document but takes the secret through a
 * pointer, as the last step. If anything throws, the reader logs the error with the masked text
 * and returns false. The writer's output can be read back by the reader, which accepts the secret
 * as a secure or a plain text.
 */
#include "module/xvn/login_info.h"

#include <ace/Log_Msg.h>

#include <exception>
#include <stdexcept>

#include "host/json/json_dump.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"

namespace velmoraxvn {

std::string login_json_for_log(const json_spirit::Value& v) {
  if (v.type() != json_spirit::obj_type)
    return json_spirit::JSON_Dump(v).str();
  // A copy, since the caller's document has to keep its secret; the erase reaches the top level of
  // the object and no deeper.
  json_spirit::Object shown = v.get_obj();
  shown.erase("secret_key");
  return json_spirit::JSON_Dump(shown).str();
}

namespace {

secure_string secret_text(const json_spirit::Value& v) {
  if (v.type() == json_spirit::secure_str_type)
    return v.get_secure_str();
  if (v.type() != json_spirit::str_type)
    throw std::runtime_error("key \"secret_key\" is not a string");
  const std::string& text = v.get_str();
  return secure_string(text.data(), text.size());
}

}  // namespace

bool Login_Info::operator<<(const json_spirit::Value& v) {
  try {
    const json_spirit::Object& o = v.get_obj();
    // The secret is copied from where the document holds it straight into wiping memory. A
    // record written in this process holds it as a secure text; one parsed from text, plain.
    const json_spirit::Value* secret = nullptr;
    json_spirit::extract_or_throw(o)("host", host)("port", port)("ssl", ssl)(
        "access_key", access_key)("secret_key", secret)("auth_mode", auth_mode)(
        "extended_attrs", extended_attrs, json_spirit::FG_NOTHROW);
    // Past the extractor the pointer is set, because a missing key would have thrown. A secret of
    // the wrong kind throws here, when the other fields are already overwritten, so after a false
    // the record is not to be used.
    secret_key = secret_text(*secret);
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Invalid VelmoraXVN login info %s, json(%s).\n", e.what(),
               login_json_for_log(v).c_str()));
    return false;
  }
}

bool Login_Info::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("host", host)("port", static_cast<int>(port))("ssl", ssl)(
      "access_key", access_key)("secret_key", secret_key)("auth_mode", auth_mode)("extended_attrs",
                                                                                  extended_attrs);
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn

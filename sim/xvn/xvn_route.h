// One endpoint of xvn-sim: a method, a path pattern with "{name}" segments and the handler.
// Every resource file lists its endpoints in a table of these; xvn_routes.cpp gathers the
// tables. The signature check, fault injection, body parsing and envelopes are applied by
// the dispatcher around every handler, never by a handler.
#pragma once

#include <httplib.h>

#include <span>
#include <string>
#include <string_view>

#include "host/json/value.h"
#include "sim/common/path_pattern.h"
#include "sim/xvn/xvn_answer.h"

class Platform_State;
struct Xvn_Seed;

struct Xvn_Call {
  const httplib::Request& http;
  const Path_Params& params;       // the pattern's "{name}" segments, percent-decoded
  const json_spirit::Value& body;  // the parsed JSON body; null when the request had none
  Platform_State& state;
  const Xvn_Seed& seed;

  // A query parameter, decoded; null when absent.
  const std::string* query(const char* key) const {
    auto it = http.params.find(key);
    return it == http.params.end() ? nullptr : &it->second;
  }
  // A query parameter, empty when absent.
  const std::string& query_text(const char* key) const {
    static const std::string none;
    const std::string* value = query(key);
    return value ? *value : none;
  }
  // A pattern segment; empty when the pattern has no such name.
  const std::string& param(const char* name) const {
    static const std::string none;
    auto it = params.find(name);
    return it == params.end() ? none : it->second;
  }
  // The body as an object; null when it is anything else.
  const json_spirit::Object* body_object() const {
    return body.type() == json_spirit::obj_type ? &body.get_obj() : nullptr;
  }
};

using Xvn_Handler = Xvn_Answer (*)(const Xvn_Call& call);

// How an endpoint takes its body: as JSON, which the platform's signature covers, or as raw
// bytes (a file), which the platform's clients leave out of the signature and which the
// handler reads from the request itself.
enum class Xvn_Body { json, raw };

struct Xvn_Route {
  const char* method;
  const char* pattern;
  Xvn_Handler handler;
  Xvn_Body body = Xvn_Body::json;
};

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
  const Path_Params& params;       // the pattern's "{name}" segments
  const json_spirit::Value& body;  // the parsed JSON body; null when the request had none
  Platform_State& state;
  const Xvn_Seed& seed;

  // A query parameter, decoded; null when absent.
  const std::string* query(const char* key) const {
    auto it = http.params.find(key);
    return it == http.params.end() ? nullptr : &it->second;
  }
  // A pattern segment; empty when the pattern has no such name.
  const std::string& param(const char* name) const {
    static const std::string none;
    auto it = params.find(name);
    return it == params.end() ? none : it->second;
  }
};

using Xvn_Handler = Xvn_Answer (*)(const Xvn_Call& call);

// One of the state's lookups by id, such as Platform_State::find_machine.
using Xvn_State_Finder = bool (Platform_State::*)(std::string_view id,
                                                  json_spirit::Object& out) const;

// The answer to a request for the resource that the path's "{id}" names: found by `find`,
// or 404 saying which `kind` of resource has no such id.
Xvn_Answer find_by_id(const Xvn_Call& call, Xvn_State_Finder find, const char* kind);

struct Xvn_Route {
  const char* method;
  const char* pattern;
  Xvn_Handler handler;
};

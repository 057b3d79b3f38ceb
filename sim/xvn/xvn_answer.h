// What a handler answers; the dispatcher puts it into the platform's envelopes, so that no
// handler writes an envelope or pages a list itself.
#pragma once

#include <string>

#include "host/json/value.h"

struct Xvn_Answer {
  enum Kind {
    resource,    // {"data": value, "message": "success"}
    collection,  // one page of the array value: {"data": {"data": [...], ...}}
    plain,       // the value as it is (the control endpoint's own answers)
    refusal      // {"message": message}
  };

  Kind kind = plain;
  int status = 200;
  json_spirit::Value value;
  std::string message;

  static Xvn_Answer of_resource(json_spirit::Value data) {
    return {resource, 200, std::move(data), {}};
  }
  static Xvn_Answer of_collection(json_spirit::Array items) {
    return {collection, 200, json_spirit::Value(std::move(items)), {}};
  }
  static Xvn_Answer of_plain(json_spirit::Value body) { return {plain, 200, std::move(body), {}}; }
  static Xvn_Answer of_refusal(int status, std::string message) {
    return {refusal, status, json_spirit::Value(), std::move(message)};
  }
};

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
    bytes,       // `message` as the raw body (a file's content)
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
  static Xvn_Answer of_bytes(std::string data) {
    return {bytes, 200, json_spirit::Value(), std::move(data)};
  }
  static Xvn_Answer of_refusal(int status, std::string message) {
    return {refusal, status, json_spirit::Value(), std::move(message)};
  }
  // The answer of an asynchronous operation: its task and the resource it creates or changes.
  static Xvn_Answer of_task(const std::string& task_id, const std::string& resource_id) {
    return of_resource(json_spirit::Object{{"task_id", task_id}, {"resource_id", resource_id}});
  }
  // 404 naming the kind of resource and the id that none has.
  static Xvn_Answer not_found(const char* kind, const std::string& id) {
    return of_refusal(404, std::string(kind) + " " + id + " does not exist");
  }
};

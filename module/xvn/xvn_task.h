// Platform tasks: the answer of an asynchronous request and the task it started.
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Task_Response {
  std::string task_id;
  std::string resource_id;  // the created or changed resource

  void clear() {
    task_id.clear();
    resource_id.clear();
  }
  // Reads "/data/task_id" (required), then "/data/uuid" and "/data/resource_id" (optional,
  // the latter wins); a reply with neither keeps `resource_id`.
  bool operator<<(const json_spirit::Value& reply);
  bool operator>>(json_spirit::Value& v) const;
};

struct XVN_Task {
  static constexpr const char* STATUS_WAITING = "waiting";
  static constexpr const char* STATUS_FAILURE = "failure";
  static constexpr const char* STATUS_DOING = "doing";
  static constexpr const char* STATUS_FINISH = "finish";
  static constexpr const char* STATUS_CANCELING = "canceling";
  static constexpr const char* STATUS_CANCELED = "canceled";

  std::string id;
  std::string status;
  std::string description;

  // Reads the "data" object of a task reply.
  bool operator<<(const json_spirit::Value& v);
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn

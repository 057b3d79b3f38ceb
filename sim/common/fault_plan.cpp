#include "sim/common/fault_plan.h"

#include "host/json/object_get.h"
#include "sim/common/json_members.h"

namespace {

bool read_target(const json_spirit::Object& obj, std::string& method, std::string& path,
                 std::string& error) {
  if (!json_spirit::object_get(obj, "method", method) || method.empty() ||
      !json_spirit::object_get(obj, "path", path) || path.empty() || path.front() != '/') {
    error = "a fault needs \"method\" and \"path\" (a path starting with \"/\")";
    return false;
  }
  return true;
}

}  // namespace

bool Fault_Plan::add(const json_spirit::Value& description, std::string& error) {
  if (description.type() != json_spirit::obj_type) {
    error = "a fault is described by a JSON object";
    return false;
  }
  const json_spirit::Object& obj = description.get_obj();
  std::string method, path;
  long long count = 1, status = 0, delay_ms = 0;
  if (!read_target(obj, method, path, error) ||
      !read_optional_integer(obj, "count", 1, 1000000, count, error) ||
      !read_optional_integer(obj, "status", 100, 599, status, error) ||
      !read_optional_integer(obj, "delay_ms", 0, 600000, delay_ms, error))
    return false;
  if (status == 0 && delay_ms == 0) {
    error = "a fault needs a \"status\" to answer with or a \"delay_ms\" to wait";
    return false;
  }
  Fault_Action action{static_cast<int>(status), json_spirit::Value(),
                      std::chrono::milliseconds(delay_ms)};
  if (obj.count("after_handling") &&
      !json_spirit::object_get(obj, "after_handling", action.after_handling)) {
    error = "\"after_handling\" must be true or false";
    return false;
  }
  if (!json_spirit::object_get(obj, "body", action.body))
    action.body = json_spirit::Object{{"message", "fault injected for " + method + " " + path}};
  planned_.push_back({std::move(method), Path_Pattern(path), count, std::move(action)});
  return true;
}

std::optional<Fault_Action> Fault_Plan::take(std::string_view method, std::string_view path) {
  Path_Params unused;
  for (auto it = planned_.begin(); it != planned_.end(); ++it) {
    if (it->method != method || !it->path.match(path, unused))
      continue;
    Fault_Action action = it->action;
    if (--it->remaining == 0)
      planned_.erase(it);
    return action;
  }
  return std::nullopt;
}

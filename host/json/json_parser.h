// Building a Value from YAJL events. A container opened deeper than
// max_nesting_levels stops the parse.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/json/json_limits.h"
#include "host/json/value.h"
#include "host/json/yajl_handler.h"

namespace json_spirit {

class PELLAR_HOST_API JSON_Parser : public YAJL_Handler {
 public:
  JSON_Parser();
  ~JSON_Parser() override;

  // Where the next document goes, and a fresh start. The target is assigned
  // only once the top-level value is complete, so an aborted parse leaves it
  // as it was. With null, events are still checked but nothing is kept.
  void result(Value* target);

  // The key of the member being read in the innermost open object; empty
  // outside any object.
  const std::string& key() const;
  // Open containers: 0 outside the top-level value, 1 directly inside it.
  int levels() const { return static_cast<int>(open_.size()); }
  // Why the parser stopped the parse; empty when it did not.
  const std::string& error() const { return stop_reason(); }

  int handle_null_i() override;
  int handle_boolean_i(bool b) override;
  int handle_integer_i(long long i) override;
  int handle_double_i(double d) override;
  int handle_number_i(const char* text, size_t len) override;
  int handle_string_i(const char* text, size_t len) override;
  int handle_start_map_i() override;
  int handle_map_key_i(const char* text, size_t len) override;
  int handle_end_map_i() override;
  int handle_start_array_i() override;
  int handle_end_array_i() override;

 private:
  struct Open {
    Value container;
    std::string key;
  };

  int add(Value v);
  int open(Value container);
  int close(Value_type kind);

  Value* target_ = nullptr;
  std::vector<Open> open_;
};

}  // namespace json_spirit

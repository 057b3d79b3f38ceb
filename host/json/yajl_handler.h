// Receiving YAJL parse events through virtual functions; each returns non-zero
// to go on, 0 to stop the parse. In the global namespace, beside YAJL itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/host_api.h"

class YAJL_Handler;

// Runs YAJL over one complete JSON text (RFC 8259), numbers delivered as text
// (so no 64-bit integer loses precision). Refused: comments, trailing garbage,
// a second value, white space other than space, tab, line feed and carriage
// return, strings and keys that are not well-formed UTF-8, and \u escapes of
// unpaired surrogates. 0 on success; -1 on failure, with *error (when given)
// saying at which byte offset, e.g.
// "parse error at byte 17: invalid UTF-8 in string". The handler sees the
// events of the text before the fault, as with any stream parser.
PELLAR_HOST_API int yajl_feed(YAJL_Handler& handler, std::string_view text, std::string* error);

class PELLAR_HOST_API YAJL_Handler {
 public:
  YAJL_Handler() = default;
  YAJL_Handler(const YAJL_Handler&) = default;
  YAJL_Handler& operator=(const YAJL_Handler&) = default;
  virtual ~YAJL_Handler();

  virtual int handle_null_i();
  virtual int handle_boolean_i(bool b);
  // yajl_feed delivers every number as text; these serve other event sources.
  virtual int handle_integer_i(long long i);
  virtual int handle_double_i(double d);
  virtual int handle_number_i(const char* text, size_t len);
  virtual int handle_string_i(const char* text, size_t len);
  virtual int handle_start_map_i();
  virtual int handle_map_key_i(const char* text, size_t len);
  virtual int handle_end_map_i();
  virtual int handle_start_array_i();
  virtual int handle_end_array_i();

  // Why the handler stopped the last parse; empty when it did not say.
  const std::string& stop_reason() const { return stop_reason_; }

 protected:
  // For a slot that stops the parse: keeps the reason and returns 0.
  int stop(std::string reason);

 private:
  friend int yajl_feed(YAJL_Handler& handler, std::string_view text, std::string* error);
  std::string stop_reason_;
};

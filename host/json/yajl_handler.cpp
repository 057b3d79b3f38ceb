/*
 * Feeds one JSON text through YAJL and turns its C callbacks into calls of a handler's virtual
 * methods. yajl_feed lends a Feed to YAJL as its context; each on_ callback goes through deliver,
 * which calls the handler and turns a thrown exception into a stop with a reason. The handler's
 * stop_reason_ is the shared state: cleared when a parse starts, written by stop() or deliver, and
 * read for the error text once YAJL reports a cancel.
 */
#include "host/json/yajl_handler.h"

#include <yajl/yajl_parse.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "host/json/json_text_rules.h"

YAJL_Handler::~YAJL_Handler() = default;

// The default slots accept their event and go on, so a derived class overrides only the ones it
// needs.
int YAJL_Handler::handle_null_i() {
  return 1;
}
int YAJL_Handler::handle_boolean_i(bool) {
  return 1;
}
int YAJL_Handler::handle_integer_i(long long) {
  return 1;
}
int YAJL_Handler::handle_double_i(double) {
  return 1;
}
int YAJL_Handler::handle_number_i(const char*, size_t) {
  return 1;
}
int YAJL_Handler::handle_string_i(const char*, size_t) {
  return 1;
}
int YAJL_Handler::handle_start_map_i() {
  return 1;
}
int YAJL_Handler::handle_map_key_i(const char*, size_t) {
  return 1;
}
int YAJL_Handler::handle_end_map_i() {
  return 1;
}
int YAJL_Handler::handle_start_array_i() {
  return 1;
}
int YAJL_Handler::handle_end_array_i() {
  return 1;
}

int YAJL_Handler::stop(std::string reason) {
  stop_reason_ = std::move(reason);
  return 0;
}

namespace {

// stop_reason refers to the handler's private string: yajl_feed is a friend and passes it in,
// since deliver has no access of its own.
struct Feed {
  YAJL_Handler& handler;
  std::string& stop_reason;
};

// YAJL is C: an exception must not unwind through it, so it stops the parse.
template <typename Call>
int deliver(void* ctx, Call call) {
  Feed& feed = *static_cast<Feed*>(ctx);
  try {
    return call(feed.handler);
  } catch (const std::exception& e) {
    // This ends up at the tail of the error: a throw with the text "disk full" gives "stopped by
    // handler: handler failed: disk full".
    feed.stop_reason = std::string("handler failed: ") + e.what();
  } catch (...) {
    feed.stop_reason = "handler failed";
  }
  return 0;
}

const char* chars(const unsigned char* text) {
  return reinterpret_cast<const char*>(text);
}

int on_null(void* ctx) {
  return deliver(ctx, [](YAJL_Handler& h) { return h.handle_null_i(); });
}
int on_boolean(void* ctx, int b) {
  return deliver(ctx, [b](YAJL_Handler& h) { return h.handle_boolean_i(b != 0); });
}
int on_number(void* ctx, const char* text, size_t len) {
  return deliver(ctx, [=](YAJL_Handler& h) { return h.handle_number_i(text, len); });
}
int on_string(void* ctx, const unsigned char* text, size_t len) {
  return deliver(ctx, [=](YAJL_Handler& h) { return h.handle_string_i(chars(text), len); });
}
int on_start_map(void* ctx) {
  return deliver(ctx, [](YAJL_Handler& h) { return h.handle_start_map_i(); });
}
int on_map_key(void* ctx, const unsigned char* text, size_t len) {
  return deliver(ctx, [=](YAJL_Handler& h) { return h.handle_map_key_i(chars(text), len); });
}
int on_end_map(void* ctx) {
  return deliver(ctx, [](YAJL_Handler& h) { return h.handle_end_map_i(); });
}
int on_start_array(void* ctx) {
  return deliver(ctx, [](YAJL_Handler& h) { return h.handle_start_array_i(); });
}
int on_end_array(void* ctx) {
  return deliver(ctx, [](YAJL_Handler& h) { return h.handle_end_array_i(); });
}

// With a number callback, YAJL never calls the integer and double ones.
const yajl_callbacks callbacks = {
    on_null,      on_boolean, nullptr,    nullptr,        on_number,    on_string,
    on_start_map, on_map_key, on_end_map, on_start_array, on_end_array,
};

struct Handle_free {
  void operator()(yajl_handle h) const { yajl_free(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<yajl_handle>, Handle_free>;

// YAJL's terse text, without its "lexical error: " prefix and the full stop
// and newline at its end.
std::string yajl_message(yajl_handle h, std::string_view text) {
  unsigned char* raw =
      yajl_get_error(h, 0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string message = raw != nullptr ? chars(raw) : "unknown error";
  if (raw != nullptr)
    yajl_free_error(h, raw);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // refuse() puts its own "parse error at byte" in front, so YAJL's prefix would say it twice.
  for (const char* prefix : {"lexical error: ", "parse error: "}) {
    if (message.starts_with(prefix))
      message.erase(0, std::char_traits<char>::length(prefix));
  }
  return message;
}

int refuse(std::string* error, size_t position, const std::string& why) {
  if (error != nullptr)
    *error = "parse error at byte " + std::to_string(position) + ": " + why;
  return -1;
}

}  // namespace

int yajl_feed(YAJL_Handler& handler, std::string_view text, std::string* error) {
  // Cleared first, so that a reason left by an earlier parse cannot appear in this one's error.
  handler.stop_reason_.clear();
  Feed feed{handler, handler.stop_reason_};
  // feed is declared before h and so outlives it; YAJL keeps only the bare pointer.
  Handle h(yajl_alloc(&callbacks, nullptr, &feed));
  if (!h)
    return refuse(error, 0, "out of memory");
  // Options must be set before the first byte is parsed. The 0 for yajl_dont_validate_strings
  // leaves YAJL's UTF-8 check on.
  yajl_config(h.get(), yajl_allow_comments, 0);
  yajl_config(h.get(), yajl_dont_validate_strings, 0);
  yajl_config(h.get(), yajl_allow_trailing_garbage, 0);
  yajl_config(h.get(), yajl_allow_multiple_values, 0);
  yajl_config(h.get(), yajl_allow_partial_values, 0);

  // YAJL reads only up to the first fault it would let through, so that an
  // earlier error is reported as the first one and no handler sees the part
  // of the text that breaks the rules.
  const std::optional<json_spirit::Text_fault> fault = json_spirit::find_text_fault(text);
  // With a fault at offset 17, YAJL gets bytes 0 to 16.
  const std::string_view readable = fault ? text.substr(0, fault->offset) : text;
  yajl_status status =
      yajl_parse(h.get(), reinterpret_cast<const unsigned char*>(readable.data()), readable.size());
  size_t position = yajl_get_bytes_consumed(h.get());
  // A text cut in mid-token still gives ok, because YAJL waits for more. An error or a stop before
  // the fault gives another status and is reported below instead.
  if (status == yajl_status_ok && fault)
    return refuse(error, fault->offset, fault->reason);
  if (status == yajl_status_ok) {
    // Ends the input: "[1" fails only here, at byte 2, and a number at the very end of the text,
    // as in "12", reaches the handler only now.
    status = yajl_complete_parse(h.get());
    // Whatever goes wrong now goes wrong at the end of the text.
    position = text.size();
  }
  if (status == yajl_status_ok)
    return 0;
  // A cancel is the handler's doing, so its reason comes from stop_reason_ and not from YAJL.
  if (status != yajl_status_client_canceled)
    return refuse(error, position, yajl_message(h.get(), text));
  std::string why = "stopped by handler";
  if (!handler.stop_reason_.empty())
    why += ": " + handler.stop_reason_;
  return refuse(error, position, why);
}

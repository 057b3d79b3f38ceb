/*
 * Compares the client's I/O options and converts them to and from a JSON object. operator>> builds
 * the form, and operator<< reads it back through the read_ helpers, which leave a value alone when
 * its key is absent and log the key when its value does not fit. The helpers fill a working copy,
 * which replaces the options only when all of them succeed.
 */
#include "host/pool/client_io_options.h"

#include <ace/Log_Msg.h>

#include <string>
#include <tuple>
#include <utility>

#include "host/json/object_get.h"
#include "host/json/value_get.h"

namespace {

using json_spirit::Object;
using json_spirit::Value;

// Ties references, not copies, for operator==. A new option must be added here as well as in
// operator<< and operator>>, or two sets that differ only in it compare equal.
auto members(const Client_IO_Base::Options& o) {
  return std::tie(o.overwrite, o.max_seconds_retry, o.resumption_buffer_size,
                  o.rate_limits.read_bytes_per_second, o.rate_limits.write_bytes_per_second,
                  o.compression_method, o.compression_level, o.server_side_dedup, o.d2t_access_mode,
                  o.extra_options);
}

// A member that is absent is no failure; one that is present must be of the member's kind and
// fit it. Only the key is named: an extra option's text may be an access key.
template <typename T>
bool read_member(const Object& o, const std::string& key, T& out) {
  const Value* member = json_spirit::object_get_value(o, key);
  if (member == nullptr || json_spirit::value_get(*member, out))
    return true;
  ACE_ERROR((LM_ERROR, "Invalid storage-pool I/O option \"%s\".\n", key.c_str()));
  return false;
}

bool read_rate_limits(const Object& o, Rate_Limits& limits) {
  const Value* member = json_spirit::object_get_value(o, "rate_limits");
  if (member == nullptr)
    return true;
  const Object* form = nullptr;
  if (!json_spirit::value_get(*member, form)) {
    ACE_ERROR((LM_ERROR, "Invalid storage-pool I/O option \"%s\".\n", "rate_limits"));
    return false;
  }
  // Either limit may be missing and then keeps its value. When the second one is bad the first is
  // already written, but only into the working copy that operator<< drops.
  return read_member(*form, "read_bytes_per_second", limits.read_bytes_per_second) &&
         read_member(*form, "write_bytes_per_second", limits.write_bytes_per_second);
}

// The extra options present replace the whole set: a servant must send exactly the headers
// its job chose.
bool read_extra_options(const Object& o, std::map<std::string, std::string>& extras) {
  // An absent key keeps the current set, while an empty object clears it. If the set holds only
  // "a" and the form only "b", the result holds only "b".
  const Value* member = json_spirit::object_get_value(o, "extra_options");
  if (member == nullptr)
    return true;
  const Object* form = nullptr;
  if (!json_spirit::value_get(*member, form)) {
    ACE_ERROR((LM_ERROR, "Invalid storage-pool I/O option \"%s\".\n", "extra_options"));
    return false;
  }
  std::map<std::string, std::string> read;
  for (const auto& [name, text] : *form) {
    // read[name] creates the entry that value_get fills; on failure the local map is dropped and
    // extras stays unchanged.
    if (!json_spirit::value_get(text, read[name])) {
      ACE_ERROR((LM_ERROR, "Invalid storage-pool I/O extra option \"%s\".\n", name.c_str()));
      return false;
    }
  }
  extras = std::move(read);
  return true;
}

// A number with no mode behind it would make the client guess a route to the pool.
bool read_access_mode(const Object& o, Client_IO_Base::D2T_Access_Mode& mode) {
  // Starts from the current mode, so that an absent key goes through the switch with the value
  // already set.
  int number = mode;
  if (!read_member(o, "d2t_access_mode", number))
    return false;
  // Checked before the cast: 3 is a valid int but no mode, and is refused here.
  switch (number) {
    case Client_IO_Base::D2T_Access_Auto:
    case Client_IO_Base::D2T_Access_LAN_Base:
    case Client_IO_Base::D2T_Access_RPC:
      mode = static_cast<Client_IO_Base::D2T_Access_Mode>(number);
      return true;
    default:
      ACE_ERROR((LM_ERROR, "Invalid storage-pool I/O option \"%s\".\n", "d2t_access_mode"));
      return false;
  }
}

}  // namespace

Client_IO_Base::~Client_IO_Base() = default;

bool Client_IO_Base::Options::operator==(const Options& other) const {
  return members(*this) == members(other);
}

void Client_IO_Base::Options::set_extra_option(const std::string& name, const std::string& text) {
  extra_options[name] = text;
}

bool Client_IO_Base::Options::operator<<(const Object& o) {
  // Read into a copy, so that a failure leaves these options as they were.
  Options read = *this;
  // The && chain stops at the first member that fails, so a bad form logs one line, however many
  // members are wrong.
  if (!(read_member(o, "overwrite", read.overwrite) &&
        read_member(o, "max_seconds_retry", read.max_seconds_retry) &&
        read_member(o, "resumption_buffer_size", read.resumption_buffer_size) &&
        read_rate_limits(o, read.rate_limits) &&
        read_member(o, "compression_method", read.compression_method) &&
        read_member(o, "compression_level", read.compression_level) &&
        read_member(o, "server_side_dedup", read.server_side_dedup) &&
        read_access_mode(o, read.d2t_access_mode) && read_extra_options(o, read.extra_options)))
    return false;
  *this = std::move(read);
  return true;
}

// The keys must stay the same as those operator<< reads, and the mode goes out as an int because
// read_access_mode reads one. Whatever `o` held before is replaced.
bool Client_IO_Base::Options::operator>>(Object& o) const {
  Object extras;
  for (const auto& [name, text] : extra_options)
    extras[name] = Value(text);
  Object limits{{"read_bytes_per_second", Value(rate_limits.read_bytes_per_second)},
                {"write_bytes_per_second", Value(rate_limits.write_bytes_per_second)}};
  o = Object{{"overwrite", Value(overwrite)},
             {"max_seconds_retry", Value(max_seconds_retry)},
             {"resumption_buffer_size", Value(resumption_buffer_size)},
             {"rate_limits", Value(std::move(limits))},
             {"compression_method", Value(compression_method)},
             {"compression_level", Value(compression_level)},
             {"server_side_dedup", Value(server_side_dedup)},
             {"d2t_access_mode", Value(static_cast<int>(d2t_access_mode))},
             {"extra_options", Value(std::move(extras))}};
  return true;
}

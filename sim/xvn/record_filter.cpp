/*
 * Narrows a list to the records that pass all the filters the query sets, comparing exact text.
 */
#include "sim/xvn/record_filter.h"

#include "host/json/json_pointer.h"

namespace {

bool has_value(const json_spirit::Object& record, const Record_Filter& filter,
               const std::string& wanted) {
  for (const char* pointer : filter.pointers) {
    std::string value;
    // The first non-empty value decides even when it differs: with "a" at the first pointer and
    // "b" at the second, a query for "b" fails. A null pointer is an unused slot.
    if (pointer && json_spirit::JSON_Pointer(pointer).get(record, value) && !value.empty())
      return value == wanted;
  }
  // A record without a value fails the filter.
  return false;
}

}  // namespace

bool record_matches(const json_spirit::Object& record, const Xvn_Call& call,
                    std::span<const Record_Filter> filters) {
  for (const Record_Filter& f : filters) {
    const std::string* wanted = call.query(f.key);
    if (wanted && !wanted->empty() && !has_value(record, f, *wanted))
      return false;
  }
  return true;
}

json_spirit::Array select_records(const json_spirit::Array& records, const Xvn_Call& call,
                                  std::span<const Record_Filter> filters) {
  json_spirit::Array out;
  for (const json_spirit::Value& r : records)
    if (record_matches(r.get_obj(), call, filters))
      out.push_back(r);
  return out;
}

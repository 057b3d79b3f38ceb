// The query keys that narrow the platform's lists ("az_id=...", "host_id=..."), and where a
// record holds the value each key is compared with.
#pragma once

#include <array>
#include <span>

#include "host/json/value.h"
#include "sim/xvn/xvn_route.h"

// A key and the pointers to its value in a record: the first that gives a non-empty text is
// compared (a machine without "host_id" names its host under "location", as the platform
// does for some machine kinds). Keys that a list has no filter for do not narrow it; neither
// does a key given with an empty value.
struct Record_Filter {
  const char* key;
  std::array<const char*, 2> pointers;
};

// True when `record` has the query's value of every filter key the query gives.
bool record_matches(const json_spirit::Object& record, const Xvn_Call& call,
                    std::span<const Record_Filter> filters);

// The records of `records` (objects) that match, in their order.
json_spirit::Array select_records(const json_spirit::Array& records, const Xvn_Call& call,
                                  std::span<const Record_Filter> filters);

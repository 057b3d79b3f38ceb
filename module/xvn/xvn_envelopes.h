// The platform's reply envelopes: {"data": ..., "message": ...} for one resource and
// {"data": {"data": [...], "next_page_num": ..., "total_size": ...}} for a page of a list.
#pragma once

#include <cstdint>
#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Find_Response {
  json_spirit::Value data;
  std::string message;

  // Throws (std::exception) when the reply is not an object or has no "data".
  void load(const json_spirit::Value& reply);
};

struct XVN_List_Response {
  int64_t total_size = 0;
  std::string next_page_num;
  json_spirit::Value data;

  // Throws (std::exception) when the reply has no "data"."data".
  void load(const json_spirit::Value& reply);
};

}  // namespace velmoraxvn

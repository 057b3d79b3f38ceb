/*
 * Splits the raw query into decoded key and value pairs, then accepts it only as a non-empty uuid
 * followed by a non-empty agent_uuid. The output is written after both checks pass, so a refusal
 * leaves it untouched.
 */
#include "sim/backupd/login_query.h"

#include <vector>

#include "host/http/uri_codec.h"

namespace {

struct Query_Pair {
  std::string key;
  std::string value;
};

std::vector<Query_Pair> split_query(std::string_view query) {
  std::vector<Query_Pair> pairs;
  while (!query.empty()) {
    // Splitting comes before decoding, so an escaped separator stays in its value: "uuid=a%26b"
    // gives "a&b", not two pairs.
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const size_t eq = pair.find('=');
    pairs.push_back(
        {uri_decode(pair.substr(0, eq), true),
         eq == std::string_view::npos ? std::string() : uri_decode(pair.substr(eq + 1), true)});
    // A trailing '&' leaves nothing to read and adds no pair.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
  }
  return pairs;
}

}  // namespace

bool read_login_query(std::string_view query, Login_Query& out, std::string& error) {
  const std::vector<Query_Pair> pairs = split_query(query);
  if (pairs.size() != 2 || pairs[0].key != "uuid" || pairs[1].key != "agent_uuid") {
    error = "the query must be \"uuid=...&agent_uuid=...\", in that order";
    return false;
  }
  if (pairs[0].value.empty() || pairs[1].value.empty()) {
    error = "\"uuid\" and \"agent_uuid\" must not be empty";
    return false;
  }
  out.uuid = pairs[0].value;
  out.agent_uuid = pairs[1].value;
  return true;
}

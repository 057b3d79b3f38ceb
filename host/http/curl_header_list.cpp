#include "host/http/curl_header_list.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include <ace/Log_Msg.h>

namespace {

bool is_token(std::string_view name) {
  static constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || specials.find(c) != specials.npos;
  });
}

bool is_field_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool Curl_Header_List::build(const HTTP_Headers& headers, bool has_body) {
  list_.reset();
  for (const HTTP_Headers::Field& f : headers) {
    if (!is_token(f.first)) {
      ACE_ERROR((LM_ERROR, "Refused an HTTP header whose name is not a token.\n"));
      return false;
    }
    if (!is_field_value(f.second)) {
      ACE_ERROR((LM_ERROR, "Refused the HTTP header %s: its value holds a line break.\n",
                 f.first.c_str()));
      return false;
    }
    // curl drops "Name:" with nothing after it; "Name;" is its way to send an empty field.
    const std::string line = f.first + (f.second.empty() ? ";" : ": " + f.second);
    if (!append(line.c_str()))
      return false;
  }
  // No "100-continue" round trip: servers that don't know it stall the upload for a second.
  if (!headers.get("Expect") && !append("Expect:"))
    return false;
  if (has_body && !headers.get("Content-Type") && !append("Content-Type:"))
    return false;
  return true;
}

bool Curl_Header_List::append(const char* line) {
  curl_slist* grown = curl_slist_append(list_.get(), line);
  if (!grown) {
    ACE_ERROR((LM_ERROR, "Out of memory building an HTTP header list.\n"));
    return false;
  }
  // curl_slist_append returns the head it was given, or a new head for an empty list.
  list_.release();
  list_.reset(grown);
  return true;
}

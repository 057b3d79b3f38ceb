// The platform's paged lists: "page_num" (from "0") and "page_size" from the query, and the
// envelope {"data": {"data": [...], "next_page_num": "1", "total_size": 25}} in which
// "next_page_num" is left out on the last page.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "host/json/value.h"

struct Page_Request {
  size_t number = 0;
  size_t size = 0;
};

// The page the query asks for, `default_size` when it names no size; false with `error`
// when "page_num" or "page_size" is not a decimal number (or the size is 0).
bool read_page_request(const httplib::Request& req, size_t default_size, Page_Request& out,
                       std::string& error);

// The envelope of one page of `items`.
json_spirit::Object list_page_envelope(json_spirit::Array items, const Page_Request& page);

/*
 * Cuts one page out of a full list and wraps it for the answer. read_page_request() checks the
 * query's numbers, and list_page_envelope() relies on those limits when it multiplies them.
 */
#include "sim/xvn/list_page.h"

#include <limits>

#include "sim/common/decimal_text.h"

namespace {

constexpr size_t MAX_PAGE_SIZE = 100000;

// A query number; false when present but not plain decimal digits within `limit`.
bool read_number(const httplib::Request& req, const char* key, size_t limit, size_t& out) {
  // A missing key counts as success and leaves out as it was, which is how the caller's defaults
  // survive.
  auto it = req.params.find(key);
  if (it == req.params.end())
    return true;
  uint64_t v = 0;
  if (!parse_decimal(it->second, limit, v))
    return false;
  out = static_cast<size_t>(v);
  return true;
}

}  // namespace

bool read_page_request(const httplib::Request& req, size_t default_size, Page_Request& out,
                       std::string& error) {
  Page_Request page{0, default_size};
  // A page number so large that the page's start would overflow can't hold anything anyway.
  const size_t max_number = std::numeric_limits<size_t>::max() / MAX_PAGE_SIZE;
  if (!read_number(req, "page_num", max_number, page.number) ||
      !read_number(req, "page_size", MAX_PAGE_SIZE, page.size) || page.size == 0) {
    error = "page_num must be a number from 0 and page_size a number from 1 to " +
            std::to_string(MAX_PAGE_SIZE);
    return false;
  }
  out = page;
  return true;
}

json_spirit::Object list_page_envelope(json_spirit::Array items, const Page_Request& page) {
  const size_t total = items.size();
  // The limits on both numbers keep this product within size_t. Of 25 items at size 10, page 1
  // runs from 10 to 20 and names "2" as the next; page 2 runs from 20 to 25 and names none. A page
  // past the end is empty but still gives the total.
  const size_t first = std::min(total, page.number * page.size);
  const size_t last = std::min(total, first + page.size);
  json_spirit::Array slice(std::make_move_iterator(items.begin() + first),
                           std::make_move_iterator(items.begin() + last));
  json_spirit::Object inner{{"data", std::move(slice)},
                            {"total_size", static_cast<long long>(total)}};
  if (last < total)
    inner.emplace("next_page_num", std::to_string(page.number + 1));
  return json_spirit::Object{{"data", std::move(inner)}};
}

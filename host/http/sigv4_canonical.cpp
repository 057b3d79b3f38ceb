/*
 * Rewrites a request into the one text that signer and verifier must both arrive at.
 * sigv4_canonical_request() joins the method, path, query, headers and payload hash, taking the
 * query and header parts from the two functions above it. Any difference in order, case, blanks or
 * escaping changes the hash, and with it the signature.
 */
#include "host/http/sigv4_canonical.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "host/http/uri_codec.h"

namespace cloud::aws {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower() is undefined for negative values, so each character passes through unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Leading and trailing blanks dropped, every inner run of blanks written as one space.
std::string trim_all(std::string_view value) {
  std::string out;
  bool pending_space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A blank is only noted here and written once another character follows, so leading and
      // trailing runs vanish: "  a \t b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space)
      out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

std::string canonical_component(std::string_view encoded) {
  // Decoding first avoids escaping twice: "%2f" and "%2F" both end as "%2F", and "a+b" as "a%20b".
  return uri_encode(uri_decode(encoded, true), true);
}

}  // namespace

// Splits before decoding, so an escaped '&' or '=' stays inside its name or value. For example,
// "b=2&a=1&&a" gives "a=&a=1&b=2".
std::string sigv4_canonical_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty())
      continue;
    const size_t eq = pair.find('=');
    pairs.emplace_back(
        canonical_component(pair.substr(0, eq)),
        eq == std::string_view::npos ? "" : canonical_component(pair.substr(eq + 1)));
  }
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [name, value] : pairs)
    out += (out.empty() ? "" : "&") + name + "=" + value;
  return out;
}

SigV4_Canonical_Headers sigv4_canonical_headers(const HTTP_Headers& headers) {
  std::map<std::string, std::string> fields;
  for (const HTTP_Headers::Field& f : headers) {
    // The map sorts by lower-cased name; "X-A: 1" followed by "x-a: 2" becomes "x-a:1,2".
    auto [it, fresh] = fields.try_emplace(lower(f.first), trim_all(f.second));
    if (!fresh)
      it->second += "," + trim_all(f.second);
  }
  SigV4_Canonical_Headers out;
  for (const auto& [name, value] : fields) {
    out.block += name + ":" + value + "\n";
    out.signed_names += (out.signed_names.empty() ? "" : ";") + name;
  }
  return out;
}

std::string sigv4_canonical_request(std::string_view method, std::string_view path,
                                    std::string_view query, const HTTP_Headers& headers,
                                    std::string_view payload_hash, std::string* signed_names) {
  SigV4_Canonical_Headers canonical = sigv4_canonical_headers(headers);
  std::string out;
  out.append(method).append("\n");
  out.append(path.empty() ? "/" : path).append("\n");
  out.append(sigv4_canonical_query(query)).append("\n");
  // The block already ends in a newline, so this one makes the blank line that the format requires
  // before the signed names.
  out.append(canonical.block).append("\n");
  out.append(canonical.signed_names).append("\n");
  out.append(payload_hash);
  if (signed_names)
    *signed_names = std::move(canonical.signed_names);
  return out;
}

}  // namespace cloud::aws

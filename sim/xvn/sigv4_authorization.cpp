/*
 * Takes an Authorization header apart in two steps: commas divide it into parts, then each part's
 * name picks the parser for its value from a table. A bit mask carried from part to part catches
 * repeats and omissions, so the parts may come in any order. Values stay views of the header until
 * they are copied into a local result, which reaches the caller only when all three fields are
 * there.
 */
#include "sim/xvn/sigv4_authorization.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view ALGORITHM = "AWS4-HMAC-SHA256";
constexpr size_t SIGNATURE_HEX_DIGITS = 64;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Empty pieces are kept, so "a//b" gives "a", "" and "b", and empty text gives one empty piece;
// the callers rely on this to refuse doubled or trailing separators. The pieces are views and live
// no longer than the text behind `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos)
      return out;
    s.remove_prefix(at + 1);
  }
}

// Exactly five non-empty parts are needed, so an access key with a slash in it is refused. Date,
// region and service are only stored here; the verifier compares them.
bool parse_credential(std::string_view text, SigV4_Authorization& out, std::string& error) {
  const std::vector<std::string_view> parts = split(text, '/');
  if (parts.size() != 5 ||
      std::any_of(parts.begin(), parts.end(), [](auto p) { return p.empty(); })) {
    error = "Credential must be ACCESS_KEY/DATE/REGION/SERVICE/aws4_request";
    return false;
  }
  if (parts[4] != "aws4_request") {
    error = "the credential scope must end with aws4_request";
    return false;
  }
  out.access_key = parts[0];
  out.date = parts[1];
  out.region = parts[2];
  out.service = parts[3];
  return true;
}

bool is_lower_header_name(std::string_view name) {
  // The unsigned char parameter matters: std::isupper is undefined for negative values, which a
  // plain char above 0x7f can have.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return c > ' ' && c < 0x7f && c != ':' && !std::isupper(c);
  });
}

bool parse_signed_headers(std::string_view text, SigV4_Authorization& out, std::string& error) {
  std::vector<std::string> names;
  for (std::string_view name : split(text, ';')) {
    // `>=` refuses repeats as well as wrong order: both "host;host" and "x-amz-date;host" fail at
    // the second name.
    if (!is_lower_header_name(name) || (!names.empty() && names.back() >= name)) {
      error = "SignedHeaders must list lower-case header names in ascending order";
      return false;
    }
    names.emplace_back(name);
  }
  out.signed_headers_text = text;
  out.signed_headers = std::move(names);
  return true;
}

bool parse_signature(std::string_view text, SigV4_Authorization& out, std::string& error) {
  if (text.size() != SIGNATURE_HEX_DIGITS ||
      !std::all_of(text.begin(), text.end(),
                   [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); })) {
    error = "Signature must be 64 lower-case hex digits";
    return false;
  }
  out.signature = text;
  return true;
}

// One "Name=value" part into its field, each name at most once.
bool parse_part(std::string_view part, SigV4_Authorization& out, unsigned& seen,
                std::string& error) {
  struct Field {
    std::string_view name;
    bool (*parse)(std::string_view, SigV4_Authorization&, std::string&);
  };
  static constexpr Field fields[] = {{"Credential", parse_credential},
                                     {"SignedHeaders", parse_signed_headers},
                                     {"Signature", parse_signature}};
  const size_t eq = part.find('=');
  const std::string_view name = part.substr(0, eq);
  for (unsigned i = 0; i < std::size(fields); ++i) {
    if (fields[i].name != name)
      continue;
    // This must come before the substr below: without "=", `eq` is npos and `eq + 1` would wrap to
    // 0, passing the name off as the value.
    if (eq == std::string_view::npos || (seen & (1u << i))) {
      error = std::string(name) + " is given without a value or more than once";
      return false;
    }
    seen |= 1u << i;
    return fields[i].parse(part.substr(eq + 1), out, error);
  }
  // The part itself is not repeated: it is text from the client's Authorization header.
  error =
      "the Authorization header has a part other than Credential, SignedHeaders and "
      "Signature";
  return false;
}

}  // namespace

bool parse_sigv4_authorization(std::string_view header, SigV4_Authorization& out,
                               std::string& error) {
  header = trim(header);
  if (header.substr(0, ALGORITHM.size()) != ALGORITHM || header.size() == ALGORITHM.size() ||
      header[ALGORITHM.size()] != ' ') {
    error = "the algorithm must be AWS4-HMAC-SHA256";
    return false;
  }
  SigV4_Authorization parsed;
  unsigned seen = 0;
  for (std::string_view part : split(header.substr(ALGORITHM.size() + 1), ',')) {
    if (!parse_part(trim(part), parsed, seen, error))
      return false;
  }
  // The bits are 1, 2 and 4 in table order; a header without SignedHeaders ends with 5 and is
  // refused.
  if (seen != 0x7) {
    error = "Credential, SignedHeaders and Signature are all required";
    return false;
  }
  out = std::move(parsed);
  return true;
}

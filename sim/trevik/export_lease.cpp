/*
 * Turns the platform's JSON answer into a lease. The text is parsed first, then helpers read the
 * members under "data" one by one and throw at the first they can't use. The exported parser
 * catches what they throw and turns it into false and a text, so callers need no handler of their
 * own.
 */
#include "sim/trevik/export_lease.h"

#include <exception>

#include "host/json/object_get.h"
#include "host/json/parse.h"

namespace trevik_sim {

namespace {

using json_spirit::Object;

Disk_Export read_disk(const json_spirit::Value& value) {
  const Object& disk = value.get_obj();
  Disk_Export out;
  out.id = json_spirit::object_get_str_or_throw(disk, "id");
  out.export_name = json_spirit::object_get_str_or_throw(disk, "export");
  out.size = json_spirit::object_get_uint64_or_throw(disk, "size");
  return out;
}

// Throws naming the member that is wrong (never its value).
Export_Lease read_lease(const Object& data) {
  using json_spirit::object_get_bool_or_throw;
  using json_spirit::object_get_str_or_throw;
  Export_Lease out;
  out.server_id = object_get_str_or_throw(data, "server_id");
  out.resource_id = object_get_str_or_throw(data, "resource_id");
  out.resource_type = object_get_str_or_throw(data, "resource_type");
  out.host = object_get_str_or_throw(data, "host");
  const int64_t port = json_spirit::object_get_int64_or_throw(data, "port");
  // Checked while still 64 bits wide: narrowed to int first, 4294967297 would pass as port 1.
  if (port <= 0 || port > 65535)
    throw std::runtime_error("key \"port\" is not a port number");
  out.port = static_cast<int>(port);
  out.tls = object_get_bool_or_throw(data, "tls");
  out.read_only = object_get_bool_or_throw(data, "read_only");
  for (const json_spirit::Value& disk : json_spirit::object_get_array_or_throw(data, "disks"))
    out.disks.push_back(read_disk(disk));
  return out;
}

}  // namespace

// The result points into `disks`, so it lasts only while the lease lives and that vector is
// unchanged. With duplicate ids the first one wins.
const Disk_Export* Export_Lease::disk(const std::string& disk_id) const {
  for (const Disk_Export& d : disks)
    if (d.id == disk_id)
      return &d;
  return nullptr;
}

// With no disks this gives "none", so a log sentence built around it still has an object.
std::string Export_Lease::describe_disks() const {
  std::string out;
  for (const Disk_Export& d : disks) {
    if (!out.empty())
      out += ", ";
    out += d.id + " (export " + d.export_name + ", " + std::to_string(d.size) + " bytes)";
  }
  return out.empty() ? "none" : out;
}

bool parse_export_lease(const std::string& body, Export_Lease& out, std::string& problem) {
  json_spirit::Value answer;
  if (!json_spirit::parse(body, answer, &problem))
    return false;
  try {
    // Assigned only once the whole lease has been read: on a failure `out` keeps what it had.
    out = read_lease(json_spirit::object_get_object_or_throw(answer.get_obj(), "data"));
    return true;
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
}

}  // namespace trevik_sim

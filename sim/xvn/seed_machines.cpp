/*
 * Turns the machines of a seed's JSON into records of the model, with their disks and files made
 * in the state directory. It works in two passes: all machines are first read and checked into
 * Seeded_Machine values, then their images and files are created and filled with patterns. The
 * records join the model only when both passes succeeded for the whole list. The first problem
 * stops the work and is described in the caller's error text.
 */
#include "sim/xvn/seed_machines.h"

#include <set>

#include "host/base/product_paths.h"
#include "host/json/object_get.h"
#include "sim/common/json_members.h"
#include "sim/xvn/default_vmconf.h"
#include "sim/xvn/machine_disks.h"
#include "sim/xvn/seed_content.h"

namespace {

// 16 * 2^20 = 16,777,216 bytes. The content of a file is built in memory as one string, so this
// also bounds that string.
constexpr long long MAX_FILE_SIZE = 16LL << 20;

// A machine as the seed gives it, before anything is made on the disk.
struct Seeded_Machine {
  Machine_Record record;
  // Its keys double as the ids of the disks read so far, which is how a repeated id is noticed.
  std::map<std::string, std::vector<Byte_Range>> written;  // by disk id
  std::map<std::string, uint64_t> file_sizes;              // by file type
};

struct File_Kind {
  const char* type;
  const char* default_name;
};

// The file types that are read from a machine's "files", each with the name used when the seed
// gives none.
constexpr File_Kind FILE_KINDS[] = {{"TPM", "tpm"}, {"BIOS", "custom-boot.fd"}};

// Takes `key` out of `obj` into `out`, which must be an object; false when it is another kind.
bool take_object(json_spirit::Object& obj, const char* key, json_spirit::Object& out) {
  // A missing key is no error: `out` stays as it was, so callers pass an empty object and can't
  // tell a missing member from an empty one.
  auto it = obj.find(key);
  if (it == obj.end())
    return true;
  if (it->second.type() != json_spirit::obj_type)
    return false;
  out = std::move(it->second.get_obj());
  obj.erase(it);
  return true;
}

bool read_ranges(const json_spirit::Array& list, uint64_t size, std::vector<Byte_Range>& out) {
  for (const json_spirit::Value& v : list) {
    uint64_t offset = 0, length = 0;
    // `length` is compared with the size first, so the subtraction can't wrap, and no sum of
    // offset and length is formed that could overflow. For a disk of 8192 bytes, offset 4096 with
    // length 4096 passes (4096 > 4096 is false), while offset 4097 is refused.
    if (v.type() != json_spirit::obj_type ||
        !json_spirit::object_get(v.get_obj(), "offset", offset) ||
        !json_spirit::object_get(v.get_obj(), "length", length) || length > size ||
        offset > size - length)
      return false;
    out.push_back({offset, length});
  }
  return true;
}

bool read_disk(json_spirit::Object& disk, Seeded_Machine& m, std::string& error) {
  const uint64_t size = listed_disk_size(disk);
  const std::string* id = json_spirit::object_get_str(disk, "id");
  // The id becomes part of the image's path, so one such as "a/b" is refused.
  if (!id || !is_single_path_component(*id) || m.written.count(*id)) {
    error = "every disk of machine " + m.record.id() +
            " must have a text \"id\" that is one path component and differs from the others";
    return false;
  }
  // This creates the entry even when no range follows, so that a second disk with the same id is
  // still refused.
  std::vector<Byte_Range>& written = m.written[*id];
  auto it = disk.find("written");
  // Only a missing "written" brings the default areas; an empty array leaves the disk without any
  // pattern.
  if (it == disk.end()) {
    written = default_seed_ranges(*id, size);
    return true;
  }
  if (it->second.type() != json_spirit::array_type ||
      !read_ranges(it->second.get_array(), size, written)) {
    error = "\"written\" of disk " + *id + " must list {\"offset\", \"length\"} within the disk";
    return false;
  }
  // The record's JSON is what the server routes answer, so the simulator's own member must not
  // stay in it.
  disk.erase(it);
  return true;
}

bool read_disks(Seeded_Machine& m, std::string& error) {
  // The array lies inside the record's own copy of the machine, so what read_disk erases
  // disappears from the record.
  json_spirit::Array* disks = json_spirit::object_get_array(m.record.server, "disks");
  if (!disks) {
    error = "machine " + m.record.id() + " needs a \"disks\" array";
    return false;
  }
  for (json_spirit::Value& v : *disks) {
    if (v.type() != json_spirit::obj_type) {
      error = "every disk of machine " + m.record.id() + " must be an object";
      return false;
    }
    if (!read_disk(v.get_obj(), m, error))
      return false;
  }
  return true;
}

bool read_files(const json_spirit::Object& files, Seeded_Machine& m, std::string& error) {
  for (const File_Kind& kind : FILE_KINDS) {
    const json_spirit::Object* file = json_spirit::object_get_object(files, kind.type);
    // A type the seed leaves out gets neither a name nor a size, and so no file.
    if (!file)
      continue;
    std::string name = kind.default_name;
    long long size = 4096;
    if (!read_optional_member(*file, "name", "a text", name, error) ||
        !read_optional_integer(*file, "size", 0, MAX_FILE_SIZE, size, error))
      return false;
    m.record.files[kind.type] = name;
    m.file_sizes[kind.type] = static_cast<uint64_t>(size);
  }
  return true;
}

// The simulator's own members taken out of the machine, then its disks read.
bool read_machine(const json_spirit::Value& v, Seeded_Machine& m, std::string& error) {
  const std::string* id =
      v.type() == json_spirit::obj_type ? json_spirit::object_get_str(v.get_obj(), "id") : nullptr;
  if (!id || !is_single_path_component(*id)) {
    error = "every machine must be an object with a text \"id\" that is one path component";
    return false;
  }
  // A copy: members are taken out of it below while the seed's JSON stays whole.
  m.record.server = v.get_obj();
  json_spirit::Object files, vmconf;
  json_spirit::object_get(m.record.server, "cbt_enabled", m.record.cbt_enabled);
  m.record.server.erase("cbt_enabled");
  if (!take_object(m.record.server, "files", files) ||
      !take_object(m.record.server, "vmconf", vmconf)) {
    error = "\"files\" and \"vmconf\" of machine " + *id + " must be objects";
    return false;
  }
  if (!read_disks(m, error) || !read_files(files, m, error))
    return false;
  // Must follow read_files, since the default is built from the file names found there. An empty
  // "vmconf" object counts as none given.
  m.record.vmconf = vmconf.empty() ? default_vmconf(m.record.server, m.record.files) : vmconf;
  return true;
}

// Disks and files made and filled with their patterns, as written before any checkpoint.
bool make_files(Seeded_Machine& m, const State_Directory& dir) {
  Machine_Record& r = m.record;
  if (!create_machine_disks(r, dir))
    return false;
  // The pattern depends on the position on the disk, so ranges that overlap agree on the bytes
  // they share.
  for (const auto& [disk, ranges] : m.written)
    for (const Byte_Range& range : ranges)
      if (!write_machine_disk(r, dir, disk, range.offset,
                              seed_bytes(disk, range.offset, range.length), 0))
        return false;
  // The key joins machine and type, as in "vm1/TPM", so it differs between machines and between a
  // machine's files.
  for (const auto& [type, size] : m.file_sizes)
    if (!store_machine_file(r, dir, type, r.files[type], seed_bytes(r.id() + "/" + type, 0, size)))
      return false;
  return true;
}

}  // namespace

bool add_seed_machines(const json_spirit::Array& machines, Platform_Model& model,
                       const State_Directory& dir, std::string& error) {
  // Starts with the machines already in the model, so a clash with one of them is refused just
  // like a repeat within the list.
  std::set<std::string, std::less<>> ids;
  for (const Machine_Record& m : model.machines)
    ids.insert(m.id());
  std::vector<Seeded_Machine> added(machines.size());
  for (size_t i = 0; i < machines.size(); ++i) {
    if (!read_machine(machines[i], added[i], error))
      return false;
    if (!ids.insert(added[i].record.id()).second) {
      error = "machine id " + added[i].record.id() + " is given twice";
      return false;
    }
  }
  for (Seeded_Machine& m : added) {
    if (!make_files(m, dir)) {
      error = "the files of machine " + m.record.id() + " could not be made";
      // Removes the whole batch, also machines not reached yet. The ids were checked against the
      // model above, so no directory of a machine already there is hit.
      for (const Seeded_Machine& made : added)
        dir.remove_machine(made.record.id());
      return false;
    }
  }
  // Nothing can be refused from here on, so the model gets the whole list or none of it.
  for (Seeded_Machine& m : added)
    model.machines.push_back(std::move(m.record));
  return true;
}

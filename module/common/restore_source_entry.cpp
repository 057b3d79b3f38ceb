/*
 * Converts a restore entry between its records and JSON. On loading, the outer reader only finds
 * the "source" and "target" forms and passes each to the reader of its own record; on storing, the
 * inner forms are built first and joined last. Readers write straight into the members, so a
 * failed load can leave the entry partly filled, whereas the outer and target writers assign the
 * caller's value only once nothing can fail any more.
 */
#include "module/common/restore_source_entry.h"

#include <utility>

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/value_containers.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

using json_spirit::FG_NOTHROW;

// The elements of "disks" are not examined here: a malformed disk passes this reader and shows up
// only where the list is used.
bool Restore_Source_Entry::Source::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse restore source entry(source), %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("vm_name", server_name)("vm_id", server_id)(
        "set_uuid", set_uuid)("pool_uuid", pool_uuid)("disks", disks)("resource_pool_id",
                                                                      resource_pool_id, FG_NOTHROW);
  });
}

// No step here reports a failure, so the object is built directly in `v` instead of in a local.
// "resource_pool_id" is written even when empty, although the reader would accept its absence.
bool Restore_Source_Entry::Source::operator>>(json_spirit::Value& v) const {
  json_spirit::insert(json_spirit::to_new_object(v))("vm_name", server_name)("vm_id", server_id)(
      "set_uuid", set_uuid)("pool_uuid", pool_uuid)("disks", disks)("resource_pool_id",
                                                                    resource_pool_id);
  return true;
}

// A memory, CPU or adapter that its own reader refuses has said why; the target only fails.
bool Restore_Source_Entry::Target::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse restore source entry(target), %s.\n", [&] {
    // These point into `v` and own nothing. After the extraction the memory and CPU forms are set,
    // as both keys are required, while `adapters` stays null when its key is absent.
    const json_spirit::Value* memory_form = nullptr;
    const json_spirit::Value* cpu_form = nullptr;
    const json_spirit::Array* adapters = nullptr;
    json_spirit::extract_or_throw(v.get_obj())("resource_pool_id", resource_pool_id)(
        "datastore_id", datastore_id)("memory", memory_form)("cpu", cpu_form)(
        "vm_name", server_name)("host_id", host_id, FG_NOTHROW)(
        "network_adapters", adapters, FG_NOTHROW)("vm_id", server_id, FG_NOTHROW)(
        "group_id", group_id, FG_NOTHROW);
    // An absent list and an empty one are treated alike: the conversion is skipped and
    // `network_adapters` stays as it was.
    if (adapters != nullptr && !adapters->empty() &&
        !json_array_to_objects<Network_Adapter>(*adapters, network_adapters))
      return false;
    // The CPU is not read once the memory has been refused, so a target with both forms bad
    // reports the memory alone.
    return (memory << *memory_form) && (cpu << *cpu_form);
  });
}

bool Restore_Source_Entry::Target::operator>>(json_spirit::Value& v) const {
  json_spirit::Array adapters;
  // With no adapters the conversion is skipped and the array stays empty, which still gives the
  // key a value below.
  if (!network_adapters.empty() &&
      !objects_to_json_array<Network_Adapter>(network_adapters, adapters))
    return false;
  json_spirit::Value memory_form;
  json_spirit::Value cpu_form;
  if (!(memory >> memory_form) || !(cpu >> cpu_form))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("resource_pool_id", resource_pool_id)("datastore_id", datastore_id)(
      "memory", std::move(memory_form))("cpu", std::move(cpu_form))("vm_name", server_name)(
      "host_id", host_id)("network_adapters", std::move(adapters))("vm_id", server_id)("group_id",
                                                                                       group_id);
  // Every return of false lies above this line, so a failed store leaves `v` with its former
  // content.
  v = std::move(o);
  return true;
}

// The value is not even checked to be an object, so odd options cannot make a restore entry fail.
bool Restore_Source_Entry::Options::operator<<(const json_spirit::Value&) {
  return true;
}

bool Restore_Source_Entry::Options::operator>>(json_spirit::Value& v) const {
  json_spirit::to_new_object(v);
  return true;
}

bool Restore_Source_Entry::operator<<(const json_spirit::Value& v) {
  const json_spirit::Value* source_form = nullptr;
  const json_spirit::Value* target_form = nullptr;
  const json_spirit::Value* options_form = nullptr;
  const bool found = load_or_log("Failed to parse restore source entry, %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("source", source_form)("target", target_form)(
        "options", options_form, FG_NOTHROW);
  });
  // The order of these tests matters: when a required key was missing, its pointer may still be
  // null, and `!found` stops the evaluation before it is dereferenced. A refused source also keeps
  // the target from being read.
  if (!found || !(source << *source_form) || !(target << *target_form))
    return false;
  // The result is dropped because the options' reader returns true for any value.
  if (options_form != nullptr)
    options << *options_form;
  return true;
}

bool Restore_Source_Entry::operator>>(json_spirit::Value& v) const {
  // Source and target are both converted before the outer object exists, so a target that cannot
  // be written leaves `v` alone.
  json_spirit::Value source_form;
  json_spirit::Value target_form;
  if (!(source >> source_form) || !(target >> target_form))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("source", std::move(source_form))("target", std::move(target_form));
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn

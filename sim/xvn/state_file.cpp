/*
 * Turns the platform model into one JSON object and back, and moves that text to and from the
 * state file of a directory. Saving builds the whole text in memory before the file is written.
 * Loading parses and converts into a separate model, which replaces the caller's only once
 * everything has been read. The writer and the reader share their key names, so a key renamed or
 * added in one needs the same change in the other.
 */
#include "sim/xvn/state_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include <ace/Log_Msg.h>

#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "host/json/parse.h"
#include "sim/common/atomic_file.h"
#include "sim/xvn/disk_image.h"

namespace {

constexpr long long FORMAT = 1;

template <typename Record, typename Write>
json_spirit::Array records_to_state(const std::vector<Record>& records, Write write) {
  json_spirit::Array out;
  for (const Record& r : records)
    out.emplace_back(write(r));
  return out;
}

template <typename Record, typename Read>
std::vector<Record> records_from_state(const json_spirit::Object& obj, const char* key, Read read) {
  std::vector<Record> out;
  for (const json_spirit::Value& v : json_spirit::object_get_array_or_throw(obj, key))
    out.push_back(read(v.get_obj()));
  return out;
}

json_spirit::Object model_to_state(const Platform_Model& model) {
  json_spirit::Array tasks;
  for (const auto& [id, task] : model.tasks)
    tasks.emplace_back(task_to_state(task));
  return json_spirit::Object{{"format", FORMAT},
                             {"last_checkpoint", model.last_checkpoint},
                             {"machines", records_to_state(model.machines, machine_to_state)},
                             {"snapshots", records_to_state(model.snapshots, snapshot_to_state)},
                             {"leases", records_to_state(model.leases, lease_to_state)},
                             {"tasks", std::move(tasks)}};
}

// Fills the model field by field and throws at the first one that does not fit, which can leave it
// half filled; the caller therefore passes a scratch model.
void model_from_state(const json_spirit::Object& obj, Platform_Model& model) {
  using namespace json_spirit;
  if (object_get_int64_or_throw(obj, "format") != FORMAT)
    throw std::runtime_error("it was written in another format");
  model.last_checkpoint = object_get_int64_or_throw(obj, "last_checkpoint");
  model.machines = records_from_state<Machine_Record>(obj, "machines", machine_from_state);
  model.snapshots = records_from_state<Snapshot_Record>(obj, "snapshots", snapshot_from_state);
  model.leases = records_from_state<Lease_Record>(obj, "leases", lease_from_state);
  model.tasks.clear();
  // The saved array carries no map keys, so each key is rebuilt from the task's own id; of two
  // tasks with the same id, emplace keeps the first.
  for (Platform_Task& task : records_from_state<Platform_Task>(obj, "tasks", task_from_state))
    model.tasks.emplace(task.id, std::move(task));
}

int refuse(const std::string& path, const std::string& why) {
  ACE_ERROR(
      (LM_ERROR, "xvn-sim: the saved state %s is not usable: %s\n", path.c_str(), why.c_str()));
  return -1;
}

}  // namespace

bool save_platform_state(const Platform_Model& model, const State_Directory& dir) {
  json_spirit::JSON_Dump text(model_to_state(model));
  if (!text.ok()) {
    ACE_ERROR((LM_ERROR, "xvn-sim: failed to write the platform's state as JSON.\n"));
    return false;
  }
  return write_file_atomically(dir.state_file(), text.str(), "state");
}

int load_platform_state(const State_Directory& dir, Platform_Model& model) {
  const std::string path = dir.state_file();
  struct stat st {};
  // Only a missing file means that there is no state yet. Any other failure of stat goes on to the
  // read, whose own failure gives -1.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
    return 0;
  std::string text, error;
  json_spirit::Value doc;
  if (!read_whole_file(path, text))
    return -1;
  if (!json_spirit::parse(text, doc, &error))
    return refuse(path, error);
  try {
    Platform_Model loaded;
    model_from_state(doc.get_obj(), loaded);
    // The delay is not in the saved document, so it is carried over before the move replaces the
    // whole model; another unsaved member that must survive a load needs the same.
    loaded.task_delay = model.task_delay;
    model = std::move(loaded);
  } catch (const std::exception& e) {
    return refuse(path, e.what());
  }
  return 1;
}

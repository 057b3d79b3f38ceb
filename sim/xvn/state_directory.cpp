/*
 * Maps machine and snapshot ids to paths below the root, and makes or removes the folders behind
 * them. Path building, creation and removal each go through one private helper that checks the id
 * before using it. The object holds only the root path, so the folders themselves are the only
 * state.
 */
#include "sim/xvn/state_directory.h"

#include <filesystem>

#include <ace/Log_Msg.h>

#include "host/base/product_paths.h"

namespace {

constexpr unsigned DIR_MODE = 0700;
constexpr const char* DISKS = "disks";
constexpr const char* FILES = "files";
constexpr const char* SNAPSHOTS = "snapshots";

}  // namespace

std::string State_Directory::below(const char* area, const std::string& id,
                                   const std::string& name) const {
  // With root "/s", machine "m1" and disk "d1", disk_path gives "/s/disks/m1/d1.img"; one refused
  // component makes the whole path empty.
  if (!is_single_path_component(id) || !is_single_path_component(name))
    return std::string();
  return root_ + "/" + area + "/" + id + "/" + name;
}

std::string State_Directory::disk_path(const std::string& machine_id,
                                       const std::string& disk_id) const {
  return below(DISKS, machine_id, disk_id + ".img");
}

std::string State_Directory::file_path(const std::string& machine_id,
                                       const std::string& type) const {
  return below(FILES, machine_id, type);
}

std::string State_Directory::snapshot_disk_path(const std::string& snapshot_id,
                                                const std::string& disk_id) const {
  // A snapshot's disks and cluster files share one folder; the ".img" ending tells the disks
  // apart.
  return below(SNAPSHOTS, snapshot_id, disk_id + ".img");
}

std::string State_Directory::snapshot_file_path(const std::string& snapshot_id,
                                                const std::string& type) const {
  return below(SNAPSHOTS, snapshot_id, type);
}

bool State_Directory::prepare(const char* area, const std::string& id) const {
  // A refused id and a failed creation end in the same log message.
  if (is_single_path_component(id) && make_directories(root_ + "/" + area + "/" + id, DIR_MODE))
    return true;
  ACE_ERROR((LM_ERROR, "xvn-sim: failed to make the %s folder of %s under %s.\n", area, id.c_str(),
             root_.c_str()));
  return false;
}

bool State_Directory::prepare_machine(const std::string& machine_id) const {
  // When the second folder fails, the first one stays behind.
  return prepare(DISKS, machine_id) && prepare(FILES, machine_id);
}

bool State_Directory::prepare_snapshot(const std::string& snapshot_id) const {
  return prepare(SNAPSHOTS, snapshot_id);
}

void State_Directory::remove(const char* area, const std::string& id) const {
  // Needed before a recursive delete: an id of ".." would otherwise name the root itself.
  if (!is_single_path_component(id))
    return;
  // With an error_code, remove_all reports failure without throwing; the code is not looked at, so
  // a failed removal is silent.
  std::error_code ec;
  std::filesystem::remove_all(root_ + "/" + area + "/" + id, ec);
}

void State_Directory::remove_machine(const std::string& machine_id) const {
  remove(DISKS, machine_id);
  remove(FILES, machine_id);
}

void State_Directory::remove_snapshot(const std::string& snapshot_id) const {
  remove(SNAPSHOTS, snapshot_id);
}

void State_Directory::clear() const {
  std::error_code ec;
  // Only these three areas are emptied; the exports and tls folders are left alone.
  for (const char* area : {DISKS, FILES, SNAPSHOTS})
    std::filesystem::remove_all(root_ + "/" + area, ec);
  std::filesystem::remove(state_file(), ec);
}

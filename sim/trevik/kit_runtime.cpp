/*
 * Keeps the tables behind the kit's handles and the settings that init loads, with one mutex held
 * for the whole of each member function. An object's address goes out from add as its handle, find
 * turns it back into a shared pointer, and take removes it for closing. Taking a connection also
 * takes the disks it owns, and shut_down does this for all connections at once. The closing itself
 * is left to the caller, after the lock is released.
 */
#include "sim/trevik/kit_runtime.h"

#include <string>

#include "sim/trevik/kit_log.h"

namespace trevik_sim {

namespace {

const char* shown(const char* text) {
  return text && *text ? text : "(none)";
}

}  // namespace

// Works on locals and sets config_, platform_scheme_ and initialised_ only after both reads
// succeeded, so a failed init leaves them as they were and can be tried again.
QV_ERR Kit_Runtime::init(qvdisklib_log_func* log, const char* conf_path, const char* lib_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialised_)
    return QV_E_ALREADY_INITIALIZED;
  Kit_Config config;
  std::vector<std::string> warnings;
  // Until the file is read, the default level decides; a failure is told to this caller.
  kit_log().attach(log, config.log_level);
  if (conf_path && *conf_path) {
    std::string problem;
    const QV_ERR read = read_kit_config(conf_path, config, warnings, problem);
    if (read != QV_SUCCESS) {
      KIT_ERROR("Failed to read the disk kit configuration %s: %s.", conf_path, problem.c_str());
      kit_log().detach();
      return read;
    }
  }
  Platform_Scheme scheme;
  std::string problem;
  if (!read_platform_scheme(scheme, problem)) {
    KIT_ERROR("Refused to initialise the disk kit: %s.", problem.c_str());
    kit_log().detach();
    return QV_E_INVALID_ARG;
  }
  // Attached again because the file may have changed the level; the warnings wait until now so
  // that the configured level applies to them.
  kit_log().attach(log, config.log_level);
  for (const std::string& warning : warnings)
    KIT_WARN("Disk kit configuration %s: %s.", conf_path, warning.c_str());
  config_ = config;
  platform_scheme_ = scheme;
  initialised_ = true;
  KIT_INFO(
      "Disk kit initialised: log level %s, NBD time-out %d s, platform over %s, configuration "
      "%s, library %s.",
      kit_log_level_name(config.log_level), config.nbd_timeout_s, scheme.describe().c_str(),
      shown(conf_path), shown(lib_path));
  return QV_SUCCESS;
}

std::vector<Taken_Connection> Kit_Runtime::shut_down() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Taken_Connection> taken;
  for (auto& [handle, connection] : connections_) {
    Taken_Connection entry{connection, {}};
    // With connections A and B and two disks owned by A, the result is A with both disks and B
    // with an empty list.
    for (auto& [disk_handle, disk] : disks_)
      if (disk->owner == handle)
        entry.disks.push_back(disk);
    taken.push_back(std::move(entry));
  }
  connections_.clear();
  disks_.clear();
  initialised_ = false;
  return taken;
}

bool Kit_Runtime::initialised() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialised_;
}

Platform_Scheme Kit_Runtime::platform_scheme() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return platform_scheme_;
}

Kit_Config Kit_Runtime::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

qvdisklib_connection Kit_Runtime::add(Connection_Ptr connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read before the move below, which leaves connection null.
  qvdisklib_connection handle = connection.get();
  connections_[handle] = std::move(connection);
  return handle;
}

qvdisklib_disk_handle Kit_Runtime::add(Disk_Ptr disk) {
  std::lock_guard<std::mutex> lock(mutex_);
  qvdisklib_disk_handle handle = disk.get();
  disks_[handle] = std::move(disk);
  return handle;
}

// The caller gets its own reference, so the object outlives a take on another thread while it is
// in use.
Connection_Ptr Kit_Runtime::find(qvdisklib_connection handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(handle);
  return found == connections_.end() ? nullptr : found->second;
}

Disk_Ptr Kit_Runtime::find(qvdisklib_disk_handle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = disks_.find(handle);
  return found == disks_.end() ? nullptr : found->second;
}

// Of two threads closing one handle, only the first gets the object; the second finds no entry and
// gets an empty result.
Taken_Connection Kit_Runtime::take(qvdisklib_connection handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Taken_Connection taken;
  const auto found = connections_.find(handle);
  if (found == connections_.end())
    return taken;
  taken.connection = std::move(found->second);
  connections_.erase(found);
  for (auto it = disks_.begin(); it != disks_.end();) {
    if (it->second->owner == handle) {
      taken.disks.push_back(std::move(it->second));
      // erase returns the next iterator; stepping the erased one would be undefined.
      it = disks_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

Disk_Ptr Kit_Runtime::take(qvdisklib_disk_handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = disks_.find(handle);
  if (found == disks_.end())
    return nullptr;
  Disk_Ptr disk = std::move(found->second);
  disks_.erase(found);
  return disk;
}

Kit_Runtime& kit_runtime() {
  static Kit_Runtime runtime;
  return runtime;
}

}  // namespace trevik_sim

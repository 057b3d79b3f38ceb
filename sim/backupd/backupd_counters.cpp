/*
 * Puts one mutex around a plain Request_Counters, so that a report never reads the counts during
 * an update.
 */
#include "sim/backupd/backupd_counters.h"

void Backupd_Counters::count(std::string_view method, std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  counters_.count(method, path);
}

json_spirit::Object Backupd_Counters::to_json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_.to_json();
}

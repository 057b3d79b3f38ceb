/*
 * Puts a mutex around a Fault_Plan and turns away descriptions that this simulator doesn't serve.
 */
#include "sim/backupd/backupd_faults.h"

bool Backupd_Faults::add(const json_spirit::Value& description, std::string& error) {
  // The type is tested first because get_obj() throws on anything but an object.
  if (description.type() != json_spirit::obj_type || description.get_obj().count("status") == 0 ||
      description.get_obj().count("delay_ms")) {
    error = "a fault needs a \"status\" and takes no \"delay_ms\"";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return plan_.add(description, error);
}

std::optional<Fault_Action> Backupd_Faults::take(std::string_view method, std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return plan_.take(method, path);
}

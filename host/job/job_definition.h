// A job definition: what to run, where to, when, and with which scripts around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/secure_memory.h"
#include "host/host_api.h"
#include "host/job/job_documents.h"
#include "host/job/job_types.h"
#include "host/pool/rate_limits.h"

// The storage pool a job writes to or reads from.
class PELLAR_HOST_API Job_Target {
 public:
  const std::string& id() const { return id_; }
  void id(std::string v) { id_ = std::move(v); }
  const std::string& name() const { return name_; }
  void name(std::string v) { name_ = std::move(v); }
  const std::string& device_id() const { return device_id_; }
  void device_id(std::string v) { device_id_ = std::move(v); }
  // Returned by reference, so reading the password makes no further copy unless the caller takes
  // one.
  const secure_string& password() const { return password_; }
  void password(secure_string v) { password_ = std::move(v); }

 private:
  std::string id_;
  std::string name_;
  std::string device_id_;
  secure_string password_;
};

class PELLAR_HOST_API Job_Schedule {
 public:
  // The numbers come straight from "type" in the JSON form, so renumbering an enumerator would
  // change the meaning of existing definitions.
  enum Type : int { TYPE_NONE = 0, TYPE_ONCE = 1, TYPE_DAILY = 2, TYPE_ONDEMAND = 7 };
  // Takes an int, not a `Type`, so a number without an enumerator is kept as given: 3 is stored
  // and `type()` returns 3.
  explicit Job_Schedule(int type = TYPE_NONE) : type_(type) {}
  int type() const { return type_; }

 private:
  int type_;
};

// Nothing here locks, so fields should be set before the definition is shared between threads.
// Copying a definition shares its schedules, source and options, because they are held by
// `shared_ptr`.
class PELLAR_HOST_API Job_Definition {
 public:
  using Schedules = std::vector<std::shared_ptr<Job_Schedule>>;

// One getter and one setter per field: `def.id()` reads, `def.id(v)` writes.
#define PELLAR_JOB_FIELD(type, name, init) \
 public:                                   \
  const type& name() const {               \
    return name##_;                        \
  }                                        \
  void name(type v) {                      \
    name##_ = std::move(v);                \
  }                                        \
                                           \
 private:                                  \
  type name##_ = init;

  // `PELLAR_JOB_FIELD(int, retry_count, 0)` yields the member `retry_count_ = 0`, a getter and a
  // setter. The initial value is what stays when a document leaves the member out. Each expansion
  // ends in a private section, hence the `public:` after the list. A type containing a comma needs
  // an alias first, or the macro would see too many arguments.
  PELLAR_JOB_FIELD(std::string, id, {})
  PELLAR_JOB_FIELD(std::string, uid, {})
  PELLAR_JOB_FIELD(std::string, name, {})
  PELLAR_JOB_FIELD(Job_Definition_Type, type, JOB_DEFINITION_NONE)
  PELLAR_JOB_FIELD(Job_Definition_Subtype, subtype, JOB_DEFINITION_SUBTYPE_NONE)
  PELLAR_JOB_FIELD(std::string, host_id, {})
  PELLAR_JOB_FIELD(int64_t, job_revision, 0)
  PELLAR_JOB_FIELD(std::string, agent, {})
  PELLAR_JOB_FIELD(int, retry_count, 0)
  PELLAR_JOB_FIELD(int, retry_interval, 0)
  PELLAR_JOB_FIELD(size_t, max_seconds_retry, 0)
  PELLAR_JOB_FIELD(size_t, resumption_buffer_size, 0)
  PELLAR_JOB_FIELD(Rate_Limits, rate_limits, {})
  PELLAR_JOB_FIELD(bool, server_side_dedup, false)
  PELLAR_JOB_FIELD(secure_string, backup_protection_password, {})
  PELLAR_JOB_FIELD(std::string, precondition, {})
  PELLAR_JOB_FIELD(std::string, pre_action, {})
  PELLAR_JOB_FIELD(std::string, post_action, {})
  PELLAR_JOB_FIELD(bool, ignore_pre_action_failure, false)
  PELLAR_JOB_FIELD(bool, ignore_post_action_failure, false)
  PELLAR_JOB_FIELD(bool, run_post_action_always, false)
  PELLAR_JOB_FIELD(Schedules, schedules, {})
  PELLAR_JOB_FIELD(Job_Target, target, {})
#undef PELLAR_JOB_FIELD

 public:
  Job_Definition();
  virtual ~Job_Definition();

  // Overloads the const getter from the field list, so that the reader can fill the target in
  // place on a non-const definition.
  Job_Target& target() {
    return target_;
  }

  // The parsed documents; the framework keeps them alive with the definition.
  Job_Source* source() const {
    // Null until a source is set. The pointer is not owning: replacing the source may destroy the
    // record it points to.
    return source_.get();
  }
  void source(std::shared_ptr<Job_Source> s) {
    source_ = std::move(s);
  }
  Job_Options* options() const {
    return options_.get();
  }
  // The definition takes its own share, so the options outlive the parser that built them.
  void options(std::shared_ptr<Job_Options> o) {
    options_ = std::move(o);
  }

 private:
  std::shared_ptr<Job_Source> source_;
  std::shared_ptr<Job_Options> options_;
};

// The reference-counted handle through which jobs share their definition.
using Job_Definition_var = std::shared_ptr<Job_Definition>;

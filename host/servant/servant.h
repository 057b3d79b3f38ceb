// A servant: the child process that runs one task of a job (one machine's backup or
// restore) through a launcher program and a configuration file that names the module
// handler serving the request's method. The job side describes it here; the servant
// scheduler starts it.
#pragma once

#include <ace/Log_Msg_Callback.h>
#include <ace/Process.h>

#include <memory>
#include <string>

#include "host/host_api.h"

class PELLAR_HOST_API Servant {
 public:
  Servant();
  ~Servant();
  Servant(const Servant&) = delete;
  Servant& operator=(const Servant&) = delete;

  // Points the servant at `program` (a bare name is looked up among the host's programs,
  // see servant_program_path) and its configuration file, under `name` (what its log lines
  // and its process are known by). The two middle arguments are reserved and must be null.
  // The process options are reset too.
  void reset(const char* program, const char* conf_file, const char* reserved1,
             const char* reserved2, const char* name);
  // Where the child's log lines go (each line is handed over as one record); none: dropped.
  void set_log_msg_callback(std::shared_ptr<ACE_Log_Msg_Callback> callback);
  void set_flags(int flags);

  // The options the child will be started with; the environment set in them is the child's
  // own (never set in the parent's).
  ACE_Process_Options& get_process_options();

  const std::string& program() const { return program_; }
  const std::string& conf_file() const { return conf_file_; }
  const std::string& name() const { return name_; }
  int flags() const { return flags_; }
  const std::shared_ptr<ACE_Log_Msg_Callback>& log_msg_callback() const { return log_cb_; }

 private:
  std::string program_;
  std::string conf_file_;
  std::string name_;
  int flags_ = 0;
  std::shared_ptr<ACE_Log_Msg_Callback> log_cb_;
  std::unique_ptr<ACE_Process_Options> options_;
};

// Puts `value` in front of the variable `name` in the child's environment of `options`
// ("value:old" when the variable already has a value there or in this process's
// environment, else "value"). False with errno set on failure.
PELLAR_HOST_API bool prepend_process_options_env(ACE_Process_Options& options, const char* name,
                                                 const char* value);
// Sets the variable `name` of the child's environment of `options` to exactly `value`.
PELLAR_HOST_API bool set_process_options_env(ACE_Process_Options& options, const char* name,
                                             const char* value);

// The path a servant's program name stands for: a name with a "/" as it is; a bare name in
// the directory named by PELLAR_BIN_DIR, or else in the product's program directory
// (product_path("/opt/tovrane/pellar3/bin")).
PELLAR_HOST_API std::string servant_program_path(const std::string& program);

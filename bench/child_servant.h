// One request through a child-process servant, as the job side runs one: the servant is
// prepared by init_servant (the built starter, the module's servant configuration and the
// kit stand-in laid out under PELLAR_ROOT as a product install has them), the job's activity
// record and the machine's progress record are open, and the reply's result is returned.
#pragma once

#include <memory>
#include <string>

#include "host/job/job_activity.h"
#include "host/json/value.h"
#include "module/common/vm_progress_info.h"

namespace bench {

class Child_Servant {
 public:
  // Lays out the product files and the kit's configuration; false (on stderr) on failure.
  bool prepare();

  // Opens the activity record of a new job run and the progress record of machine `vm`.
  bool open_job_records(const std::string& job_id, const std::string& vm);

  // Runs `method` with `params` for the machine named `servant_name`; the result object, or
  // false (on stderr) for an error reply or a result whose "code" is not 0.
  bool run(const std::string& method, const json_spirit::Object& params,
           const std::string& servant_name, json_spirit::Object& result);

  // Seconds of the last run, from the servant's start to its reply.
  double seconds() const { return seconds_; }
  // Seconds of the last run's disk copy: from its worker pool's first disk task to the last
  // one that succeeded (0 when no disk task succeeded).
  double disk_seconds() const;

 private:
  class Log;
  std::shared_ptr<Log> log_;
  double seconds_ = 0.0;
  std::string trevik_conf_;
  Job_Activity_Handle act_;
  velmoraxvn::VM_Progress_Info_Handle progress_;
};

// A fresh random uuid in its text form.
std::string fresh_uuid();

}  // namespace bench

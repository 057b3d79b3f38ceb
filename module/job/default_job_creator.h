// The job creator: a backup job for a backup definition, a restore job for a restore one.
#pragma once

#include <cerrno>
#include <new>

#include "host/job/job_creator.h"

template <typename Backup_Job, typename Restore_Job>
class Default_Job_Creator_T : public Job_Creator {
 public:
  Job_var create(Job_Definition_var def) override {
    Job* job = nullptr;
    switch (def->type()) {
      case JOB_DEFINITION_BACKUP:
        job = new (std::nothrow) Backup_Job(def);
        break;
      case JOB_DEFINITION_RESTORE:
        job = new (std::nothrow) Restore_Job(def);
        break;
      default:
        return Job_var();  // not this module's; errno as it was
    }
    if (!job)
      errno = ENOMEM;
    return Job_var(job);
  }
};

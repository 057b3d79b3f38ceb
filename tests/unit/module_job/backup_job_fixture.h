// A backup job made from option and source documents given as JSON text, and its executor.
#pragma once

#include <string>

#include "module/job/backup_executor.h"
#include "module/job/opts_src.h"
#include "tests/unit/module_job/job_fixture.h"

class Backup_Job_Fixture
    : public Job_Fixture<velmoraxvn::Backup_Executor, velmoraxvn::Backup_Options,
                         velmoraxvn::Backup_Source> {
 public:
  Backup_Job_Fixture(const std::string& options, const std::string& source)
      : Job_Fixture(options, source, JOB_DEFINITION_SUBTYPE_NONE) {}
};

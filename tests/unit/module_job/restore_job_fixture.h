// A restore job made from option and source documents given as JSON text, and its executor.
#pragma once

#include <string>

#include "module/job/opts_src.h"
#include "module/job/restore_executor.h"
#include "tests/unit/module_job/job_fixture.h"

class Restore_Job_Fixture
    : public Job_Fixture<velmoraxvn::Restore_Executor, velmoraxvn::Restore_Options,
                         velmoraxvn::Restore_Source> {
 public:
  Restore_Job_Fixture(const std::string& options, const std::string& source,
                      Job_Definition_Subtype subtype = JOB_DEFINITION_SUBTYPE_VM)
      : Job_Fixture(options, source, subtype) {}
};

// A restore job made from option and source documents given as JSON text, and its executor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/base/uuid.h"
#include "host/job/job.h"
#include "host/json/parse.h"
#include "module/job/opts_src.h"
#include "module/job/restore_executor.h"

class Restore_Job_Fixture {
 public:
  class Plain_Job : public Job {
   public:
    using Job::Job;
  };

  // `options` and `source` are JSON texts; the source's id is "res-1".
  Restore_Job_Fixture(const std::string& options, const std::string& source,
                      Job_Definition_Subtype subtype = JOB_DEFINITION_SUBTYPE_VM) {
    unsigned char bin[16];
    uuid_v4_binary(bin);
    auto def = std::make_shared<Job_Definition>();
    def->id(uuid_binary_to_string(bin));
    def->name("restore-a");
    def->host_id("login-1");
    def->agent("agent-1");
    def->job_revision(5);
    def->retry_count(1);
    def->retry_interval(10);
    def->max_seconds_retry(45);
    def->subtype(subtype);
    auto opts = std::make_shared<velmoraxvn::Restore_Options>();
    auto src = std::make_shared<velmoraxvn::Restore_Source>();
    std::string error;
    EXPECT_TRUE(json_spirit::parse(options, opts->value(), &error)) << error << ": " << options;
    EXPECT_TRUE(json_spirit::parse(source, src->value(), &error)) << error << ": " << source;
    src->id("res-1");
    def->options(opts);
    def->source(src);
    job_ = Job_var(new Plain_Job(def));
    executor_ = std::make_unique<velmoraxvn::Restore_Executor>(*job_);
  }

  Job& job() { return *job_; }
  velmoraxvn::Restore_Executor& executor() { return *executor_; }

 private:
  Job_var job_;
  std::unique_ptr<velmoraxvn::Restore_Executor> executor_;
};

// A job made from option and source documents given as JSON text, and its executor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/base/uuid.h"
#include "host/job/job.h"
#include "host/json/parse.h"

// Builds the chain in the order its parts depend on each other: documents into holders, holders
// into the definition, the definition into a job, and the job into the executor.
template <typename Executor, typename Options, typename Source>
class Job_Fixture {
 public:
  class Plain_Job : public Job {
   public:
    using Job::Job;
  };

  // `options` and `source` are JSON texts; the source's id is "res-1".
  Job_Fixture(const std::string& options, const std::string& source,
              Job_Definition_Subtype subtype) {
    unsigned char bin[16];
    // A fresh id for each fixture keeps anything keyed by job id apart between tests.
    uuid_v4_binary(bin);
    auto def = std::make_shared<Job_Definition>();
    def->id(uuid_binary_to_string(bin));
    def->name("nightly");
    def->host_id("login-1");
    def->agent("agent-1");
    def->job_revision(3);
    def->retry_count(2);
    def->retry_interval(30);
    def->max_seconds_retry(60);
    def->subtype(subtype);
    auto opts = std::make_shared<Options>();
    auto src = std::make_shared<Source>();
    std::string error;
    // ASSERT macros return from the function and cannot be used in a constructor, so a bad
    // document records a failure and construction goes on.
    EXPECT_TRUE(json_spirit::parse(options, opts->value(), &error)) << error << ": " << options;
    EXPECT_TRUE(json_spirit::parse(source, src->value(), &error)) << error << ": " << source;
    // Parsing straight into value() bypasses the source parser that captures the id, so it is set
    // by hand.
    src->id("res-1");
    def->options(opts);
    def->source(src);
    options_ = opts.get();
    job_ = Job_var(new Plain_Job(def));
    executor_ = std::make_unique<Executor>(*job_);
  }

  Job& job() { return *job_; }
  Executor& executor() { return *executor_; }
  Options& options() { return *options_; }

 private:
  // Members are destroyed in reverse order, so the executor goes before the job it was built on.
  // Keep executor_ after job_.
  Job_var job_;
  Options* options_ = nullptr;
  std::unique_ptr<Executor> executor_;
};

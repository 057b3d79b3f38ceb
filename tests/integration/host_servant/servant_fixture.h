// Servants run for real: run_servant_process starts the built `starter`, which loads the test
// handler module (tests/servant_module) through a configuration file in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_process.h"

inline constexpr const char* TEST_METHOD = "test.servant";
inline constexpr const char* TEST_SERVANT_NAME = "vm-test";

// Every record a servant's log callback got.
class Recording_Log : public ACE_Log_Msg_Callback {
 public:
  struct Line {
    ACE_Log_Priority priority;
    std::string text;
    long pid;
  };
  void log(ACE_Log_Record& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(
        {static_cast<ACE_Log_Priority>(record.type()), record.msg_data(), record.pid()});
  }
  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // True when some line of `priority` holds `text`.
  bool contains(ACE_Log_Priority priority, const std::string& text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// Sets (or, with nullopt, unsets) a variable of this test process for one scope.
class Scoped_Env {
 public:
  Scoped_Env(const char* name, std::optional<std::string> value);
  ~Scoped_Env();
  Scoped_Env(const Scoped_Env&) = delete;
  Scoped_Env& operator=(const Scoped_Env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A request for the test handler.
JSON_RPC_Request test_request(json_spirit::Object params,
                              json_spirit::Value id = json_spirit::Value(1),
                              const std::string& method = TEST_METHOD);

// The result object of a successful reply (a test failure otherwise).
json_spirit::Object result_of(const JSON_RPC_Object_var& reply);
// The error of an error reply, or null (a test failure) when the reply is none.
const JSON_RPC_Response_Error* error_of(const JSON_RPC_Object_var& reply);

class Servant_Test : public ::testing::Test {
 protected:
  // Each test's wall-clock bound: a hang ends the test binary (SIGALRM) instead of CI.
  static constexpr unsigned TEST_BOUND_SECONDS = 60;

  void SetUp() override;
  void TearDown() override;

  // Replaces the configuration file's text.
  void write_conf(const std::string& text);
  // The usual configuration: TEST_METHOD served by the test module.
  static std::string default_conf();
  const std::string& conf_path() const { return conf_path_; }
  const std::string& dir() const { return dir_; }

  // Runs the servant for `params` (request id 1).
  JSON_RPC_Object_var run(json_spirit::Object params);

  Servant servant_;
  std::shared_ptr<Recording_Log> log_ = std::make_shared<Recording_Log>();

 private:
  std::string dir_;
  std::string conf_path_;
};

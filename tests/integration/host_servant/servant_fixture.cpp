/*
 * Prepares a real servant for each test and turns its reply into values a test can compare. SetUp
 * writes a configuration into a new temporary folder and points servant_ at it; run() wraps
 * parameters into a request and hands both to run_servant_process. result_of and error_of then
 * unpack the reply, recording a test failure when it is of the wrong kind. TearDown removes the
 * folder and checks that no child process is left.
 */
#include "tests/integration/host_servant/servant_fixture.h"
#include "tests/support/no_children.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/json/json_dump.h"

// lines() returns a copy taken under the lock, so the search itself does not hold up a servant
// that is still logging.
bool Recording_Log::contains(ACE_Log_Priority priority, const std::string& text) const {
  for (const Line& l : lines())
    if (l.priority == priority && l.text.find(text) != std::string::npos)
      return true;
  return false;
}

// The old value is copied before the change, because setenv may invalidate the pointer getenv
// returned.
Scoped_Env::Scoped_Env(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name))
    old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

// An empty old_ means the variable did not exist, so it is removed rather than set to an empty
// text.
Scoped_Env::~Scoped_Env() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

JSON_RPC_Request test_request(json_spirit::Object params, json_spirit::Value id,
                              const std::string& method) {
  JSON_RPC_Request request;
  request.id = std::move(id);
  request.method = method;
  request.params = std::move(params);
  return request;
}

// A null reply passes through both casts as null and is reported as "no reply". ADD_FAILURE does
// not stop the test, so the caller goes on with an empty object.
json_spirit::Object result_of(const JSON_RPC_Object_var& reply) {
  auto* response = dynamic_cast<JSON_RPC_Response*>(reply.get());
  if (!response) {
    const auto* e = dynamic_cast<JSON_RPC_Response_Error*>(reply.get());
    ADD_FAILURE() << "not a result: " << (e ? e->message : std::string("no reply"));
    return {};
  }
  if (response->result.type() != json_spirit::obj_type) {
    ADD_FAILURE() << "result is no object";
    return {};
  }
  return response->result.get_obj();
}

// The pointer leads into the reply, so the caller must keep the reply alive while using it.
const JSON_RPC_Response_Error* error_of(const JSON_RPC_Object_var& reply) {
  const auto* e = dynamic_cast<JSON_RPC_Response_Error*>(reply.get());
  if (!e)
    ADD_FAILURE() << "not an error reply: "
                  << (reply ? json_spirit::JSON_Dump(reply->to_value()).str() : "no reply");
  return e;
}

void Servant_Test::SetUp() {
  ::alarm(TEST_BOUND_SECONDS);
  // mkdtemp writes the final name over the X letters, so this must be a writable array, not a
  // pointer to a literal.
  char tmpl[] = "/tmp/pellar-servant-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  conf_path_ = dir_ + "/svc.conf";
  write_conf(default_conf());
  servant_.reset(STARTER_PATH, conf_path_.c_str(), nullptr, nullptr, TEST_SERVANT_NAME);
  servant_.set_log_msg_callback(log_);
}

void Servant_Test::TearDown() {
  ::alarm(0);
  // With an error code remove_all reports trouble there instead of throwing out of TearDown; the
  // result is ignored.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  // Every servant was reaped by the call that started it.
  expect_every_child_reaped();
}

std::string Servant_Test::default_conf() {
  json_spirit::Object entry{{"module", SERVANT_TEST_MODULE},
                            {"factory", "_make_JSON_RPC_Servant_Test_Handler"}};
  return json_spirit::JSON_Dump(json_spirit::Object{{TEST_METHOD, entry}}).str();
}

void Servant_Test::write_conf(const std::string& text) {
  // The stream is flushed and closed on return, so a servant started afterwards reads the full
  // text.
  std::ofstream out(conf_path_, std::ios::trunc);
  out << text;
}

JSON_RPC_Object_var Servant_Test::run(json_spirit::Object params) {
  return run_servant_process(servant_, test_request(std::move(params)));
}

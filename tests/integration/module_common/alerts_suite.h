// One backupd-sim per suite and what the alert tests share: a job to report for, an alerter
// set up for it, and the alerts backupd-sim has stored, read back through its control route.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/uuid.h"
#include "host/job/job_activity.h"
#include "host/json/value.h"
#include "module/common/alerter.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"

namespace module_alerts_test {

using backupd_sim_test::ACCESS_KEY;
using json_spirit::Object;

inline constexpr const char* RUN_ID = "5d0c3b2a-1908-4f7e-8d6c-5b4a39281706";
inline constexpr int64_t START_TIME = 1718000000;
inline constexpr int64_t LAST_RUN_TIME = 1718003600;
inline constexpr int64_t REVISION = 42;

// What one job reports with, every id its own so that a test finds exactly its alerts.
struct Job {
  std::string host_uuid = fresh_uuid();
  std::string resource_uuid = fresh_uuid();
  std::string job_uuid = fresh_uuid();
  Job_Activity act = activity(JOB_STATE_RUNNING);

  static std::string fresh_uuid() {
    unsigned char bin[16];
    uuid_v4_binary(bin);
    return uuid_binary_to_string(bin);
  }

  static Job_Activity activity(Job_State state) {
    Job_Activity act{};
    EXPECT_TRUE(uuid_string_to_binary(RUN_ID, act.id));
    act.state = state;
    act.start_time = START_TIME;
    act.last_run_time = LAST_RUN_TIME;
    return act;
  }
};

inline void expect_key_not_logged(const Log_Capture& log, const std::string& key) {
  for (const Log_Capture::Line& line : log.lines())
    EXPECT_EQ(line.text.find(key), std::string::npos) << line.text;
}

class Alerts_Suite : public backupd_sim_test::Backupd_Sim_Suite {
 protected:
  // init_alerter_impl for `job` towards this suite's backupd-sim.
  static bool init(velmoraxvn::Alerter& alerter, const Job& job,
                   Error_ID::Message_Type type = Error_ID::MT_BACKUP,
                   const std::string& key = ACCESS_KEY) {
    return velmoraxvn::init_alerter_impl(alerter, job.act, job.host_uuid, job.resource_uuid,
                                         job.job_uuid, REVISION, type, "127.0.0.1",
                                         static_cast<uint16_t>(port()), false, key);
  }

  // Every alert backupd-sim holds, oldest first.
  static json_spirit::Array all_alerts() {
    httplib::Result res = client()->Get("/_sim/alerts");
    EXPECT_TRUE(res);
    if (!res)
      return {};
    EXPECT_EQ(res->status, 200) << res->body;
    const json_spirit::Value answer = parsed(res->body);
    return answer.get_obj().at("alerts").get_array();
  }

  // The alerts stored for `job_uuid`, oldest first.
  static std::vector<Object> alerts_of(const std::string& job_uuid) {
    std::vector<Object> found;
    for (const json_spirit::Value& a : all_alerts())
      if (a.get_obj().at("job_uuid").get_str() == job_uuid)
        found.push_back(a.get_obj());
    return found;
  }

  // An alert as an alerter set up for `job` sends it.
  static void expect_alert(const Object& got, uint64_t id, const Object& params, const Job& job,
                           int64_t end_time) {
    EXPECT_EQ(got.at("id").get_uint64(), id);
    EXPECT_EQ(got.at("params"), json_spirit::Value(params));
    EXPECT_EQ(got.at("revision").get_int64(), REVISION);
    EXPECT_EQ(got.at("host_uuid").get_str(), job.host_uuid);
    EXPECT_EQ(got.at("resource_uuid").get_str(), job.resource_uuid);
    EXPECT_EQ(got.at("job_uuid").get_str(), job.job_uuid);
    EXPECT_EQ(got.at("job_inst_uuid").get_str(), RUN_ID);
    EXPECT_EQ(got.at("start_time").get_int64(), START_TIME);
    EXPECT_EQ(got.at("end_time").get_int64(), end_time);
    EXPECT_EQ(got.at("count").get_int64(), 1);
  }
};

}  // namespace module_alerts_test

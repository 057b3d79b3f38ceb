// The alerter's set-up for a job: the end time by the run's state, the message type, a set-up
// that fails over a live alerter, and an access key that the backup server refuses.
#include <string>
#include <vector>

#include "tests/integration/module_common/alerts_suite.h"

namespace module_alerts_test {
namespace {

using velmoraxvn::Alerter;

constexpr const char* NAME = "vm-db-02";

class Alerter_Set_Up : public Alerts_Suite {};

// A run that had ended when the alerter was set up reports its last run time; one in flight
// (or paused) reports 0.
TEST_F(Alerter_Set_Up, the_end_time_follows_the_state_of_the_run) {
  const struct {
    Job_State state;
    int64_t end_time;
  } cases[] = {
      {JOB_STATE_RUNNING, 0},           {JOB_STATE_PAUSED, 0},
      {JOB_STATE_CANCELING, 0},         {JOB_STATE_COMPLETED, LAST_RUN_TIME},
      {JOB_STATE_ERROR, LAST_RUN_TIME}, {JOB_STATE_CANCELED, LAST_RUN_TIME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(job_state_name(c.state));
    Job job;
    job.act = Job::activity(c.state);
    Alerter alerter;
    ASSERT_TRUE(init(alerter, job));
    EXPECT_EQ(alerter.options().job_end_time, c.end_time);
    alerter.create_vm_failed(NAME);
    const std::vector<Object> got = alerts_of(job.job_uuid);
    ASSERT_EQ(got.size(), 1u);
    expect_alert(got[0], 8070450751828131853u, Object{{"name", NAME}}, job, c.end_time);
  }
}

// The message type rides in the Error_ID; the number on the wire is the kind's, for a backup
// and a restore alike.
TEST_F(Alerter_Set_Up, the_message_type_is_kept_but_the_wire_identifier_is_the_kinds) {
  for (const Error_ID::Message_Type type : {Error_ID::MT_BACKUP, Error_ID::MT_RESTORE}) {
    SCOPED_TRACE(static_cast<int>(type));
    const Error_ID id = velmoraxvn::gen_error_id(Error_ID::LV_WARNING, 5764607742614437900u, type);
    EXPECT_EQ(id.msg_type(), type);
    EXPECT_EQ(id.level(), Error_ID::LV_WARNING);
    EXPECT_EQ(id.facility(), Error_ID::FL_AGENT);
    EXPECT_EQ(id.module(), Error_ID::AG_VELMORA_XVN);
    EXPECT_EQ(id.flags(), 0u);
    EXPECT_EQ(id.error(), 5764607742614437900u);

    const Job job;
    Alerter alerter;
    ASSERT_TRUE(init(alerter, job, type));
    EXPECT_EQ(alerter.options().msg_type, type);
    alerter.backup_type_changed(NAME, "incremental", "full");
    const std::vector<Object> got = alerts_of(job.job_uuid);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at("id").get_uint64(), 5764607742614437900u);
  }
}

struct Failed_Set_Up {
  const char* name;
  std::string host;
  uint16_t port;  // 0: keep this suite's port
  std::string key;
};

void PrintTo(const Failed_Set_Up& c, std::ostream* os) {
  *os << c.name;
}

class Failed_Set_Ups : public Alerts_Suite, public ::testing::WithParamInterface<Failed_Set_Up> {};

// The set-up of a second job fails: the alerter goes on reporting for the first one.
TEST_P(Failed_Set_Ups, leave_a_live_alerter_with_its_client_and_old_options) {
  const Job first;
  Alerter alerter;
  ASSERT_TRUE(init(alerter, first, Error_ID::MT_BACKUP));

  Job second;
  second.act = Job::activity(JOB_STATE_COMPLETED);
  Log_Capture log;
  const Failed_Set_Up& c = GetParam();
  EXPECT_FALSE(velmoraxvn::init_alerter_impl(alerter, second.act, second.host_uuid,
                                             second.resource_uuid, second.job_uuid, REVISION + 1,
                                             Error_ID::MT_RESTORE, c.host, c.port, false, c.key));
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
  expect_key_not_logged(log, ACCESS_KEY);
  EXPECT_EQ(alerter.options().msg_type, Error_ID::MT_BACKUP);

  alerter.poweron_failed(NAME);
  const std::vector<Object> got = alerts_of(first.job_uuid);
  ASSERT_EQ(got.size(), 1u);
  expect_alert(got[0], 8070450751828131845u, Object{{"name", NAME}}, first, 0);
  EXPECT_TRUE(alerts_of(second.job_uuid).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Each, Failed_Set_Ups,
    ::testing::Values(Failed_Set_Up{"empty_host", "", 8080, ACCESS_KEY},
                      Failed_Set_Up{"host_with_a_path", "127.0.0.1/x", 8080, ACCESS_KEY},
                      Failed_Set_Up{"port_0", "127.0.0.1", 0, ACCESS_KEY},
                      Failed_Set_Up{"empty_access_key", "127.0.0.1", 8080, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A second set-up that succeeds replaces the client and every option.
TEST_F(Alerter_Set_Up, a_second_set_up_replaces_the_options) {
  const Job first;
  Job second;
  second.act = Job::activity(JOB_STATE_ERROR);
  Alerter alerter;
  ASSERT_TRUE(init(alerter, first));
  ASSERT_TRUE(init(alerter, second, Error_ID::MT_RESTORE));
  alerter.restore_bios_tpm_failed(NAME);
  EXPECT_TRUE(alerts_of(first.job_uuid).empty());
  const std::vector<Object> got = alerts_of(second.job_uuid);
  ASSERT_EQ(got.size(), 1u);
  expect_alert(got[0], 8070450751828131861u, Object{{"name", NAME}}, second, LAST_RUN_TIME);
}

// The backup server answers 401 to a key it does not know: nothing is stored, the alerter's
// caller sees nothing, and the key appears in no log line.
TEST_F(Alerter_Set_Up, an_alert_with_a_wrong_access_key_is_refused_and_dropped) {
  const std::string wrong = "not-the-agents-alert-key";
  const Job job;
  Alerter alerter;
  Log_Capture log;
  ASSERT_TRUE(init(alerter, job, Error_ID::MT_BACKUP, wrong));
  alerter.commit_catalog_failed(NAME);
  EXPECT_TRUE(log.contains(LM_ERROR, "401"));
  EXPECT_TRUE(alerts_of(job.job_uuid).empty());
  expect_key_not_logged(log, wrong);
}

}  // namespace
}  // namespace module_alerts_test

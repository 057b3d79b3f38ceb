// The per-machine progress file: its place, size and mode, clearing, and two processes
// sharing it as the job and a servant do.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "host/job/vm_job_progress.h"
#include "module/common/vm_progress_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace {

namespace fs = std::filesystem;
using velmoraxvn::VM_Progress_Info;
using velmoraxvn::VM_Progress_Info_Handle;
using Info = VM_Progress_Info;

// Size of the file and of the mapped object: the tests below read and fill this many bytes through
// the handle.
constexpr size_t file_size = 4096;

class ProgressFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("PELLAR_COMPONENT");
    // The running test's name makes the job id, so tests don't meet each other's files under the
    // shared temp root.
    job_ = std::string("job-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string job_dir() const {
    return Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/act/velmoraxvn/" + job_;
  }
  // As the job's reporter opens it.
  int create(VM_Progress_Info_Handle& h, const char* vm = "vm-1") const {
    // The third argument is what separates job from servant: with true a missing file is created,
    // with false the open fails.
    return h.open(job_.c_str(), vm, true, true, 0600);
  }
  // As a servant opens it.
  int attach(VM_Progress_Info_Handle& h, const char* vm = "vm-1") const {
    return h.open(job_.c_str(), vm, false, true, 0750);
  }
  // Views the mapping itself, so the pointer is good only while `h` stays open.
  static const unsigned char* bytes(const VM_Progress_Info_Handle& h) {
    return reinterpret_cast<const unsigned char*>(&*h);
  }

  std::string job_;
};

TEST_F(ProgressFileTest, CreatedBelowTheJobAsA4096ByteFileOfMode0640) {
  // Cleared so that the process mask can't remove mode bits and affect the result. It is put back
  // before the first assertion, because a failing ASSERT returns from the test at once.
  const mode_t old_mask = ::umask(0);
  VM_Progress_Info_Handle h;
  const int rc = create(h);
  ::umask(old_mask);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(h);
  struct stat st;
  ASSERT_EQ(::stat((job_dir() + "/vm-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(file_size));
  // 07777 strips the file type bits from st_mode. The expected mode is 0640 although create()
  // passes 0600.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProgressFileTest, FreshFileReadsAllZeroAndPending) {
  VM_Progress_Info_Handle h;
  ASSERT_EQ(create(h), 0);
  EXPECT_EQ(h->load(&Info::total_bytes), 0u);
  EXPECT_EQ(h->load(&Info::processed_bytes), 0u);
  EXPECT_EQ(h->load(&Info::virtual_disk_count), 0);
  EXPECT_EQ(h->load(&Info::processed_virtual_disk_count), 0);
  EXPECT_EQ(h->load(&Info::start_time), 0);
  EXPECT_EQ(h->load(&Info::end_time), 0);
  EXPECT_EQ(h->load(&Info::state), VM_Job_Progress::STATE_PENDING);
  // Together with the state check above, this shows that STATE_PENDING is the zero value, so a new
  // file needs no initial write to be pending.
  for (size_t i = 0; i < file_size; ++i)
    ASSERT_EQ(bytes(h)[i], 0) << "byte " << i;
}

TEST_F(ProgressFileTest, ClearZeroesTheSevenFieldsAndNothingElse) {
  VM_Progress_Info_Handle h;
  ASSERT_EQ(create(h), 0);
  // A non-zero pattern over the whole file makes every byte that clear() touches visible.
  std::memset(&*h, 0xA5, file_size);
  h->clear();
  for (size_t i = 0; i < file_size; ++i) {
    SCOPED_TRACE(i);
    // The fields take up the first 44 bytes: byte 43 must read 0 and byte 44 must still be 0xA5.
    ASSERT_EQ(bytes(h)[i], i < 44 ? 0 : 0xA5);
  }
  EXPECT_EQ(h->load(&Info::state), VM_Job_Progress::STATE_PENDING);
}

TEST_F(ProgressFileTest, ServantCannotOpenAFileTheJobNeverCreated) {
  Log_Capture cap;
  VM_Progress_Info_Handle h;
  EXPECT_EQ(attach(h), -1);
  EXPECT_FALSE(h);
  // errno 2 is ENOENT: the failed open must report the missing file and, as checked next, must not
  // create it.
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to memory map " + job_dir() + "/vm-1, errno=2, "));
  EXPECT_FALSE(fs::exists(job_dir() + "/vm-1"));
}

TEST_F(ProgressFileTest, MachineIdThatIsNotOneNameIsRefused) {
  const struct {
    const char* vm;
    ACE_Log_Priority priority;
    const char* line;
  } cases[] = {
      {"..", LM_ERROR, "Refused record file basename \"..\""},
      {".", LM_ERROR, "Refused record file basename \".\""},
      {"a/b", LM_ERROR, "Refused record file basename \"a/b\""},
      {"../../job/x", LM_ERROR, "Refused record file basename \"../../job/x\""},
      {"", LM_EMERGENCY, "basename is NULL or \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vm);
    Log_Capture cap;
    VM_Progress_Info_Handle h;
    EXPECT_EQ(create(h, c.vm), -1);
    EXPECT_FALSE(h);
    EXPECT_TRUE(cap.contains(c.priority, c.line));
  }
  // Refused before any path was formed: not even the job's folder was made.
  EXPECT_FALSE(fs::exists(job_dir()));
}

TEST_F(ProgressFileTest, FieldAccessors) {
  VM_Progress_Info_Handle h;
  ASSERT_EQ(create(h), 0);
  h->store(&Info::total_bytes, 3ull << 40);
  h->store(&Info::start_time, INT64_C(1709287200));
  // add() returns the value from before the addition: 0, then 4096, which leaves 4096 + 512 =
  // 4608.
  EXPECT_EQ(h->add(&Info::processed_bytes, 4096), 0u);
  EXPECT_EQ(h->add(&Info::processed_bytes, 512), 4096u);
  EXPECT_EQ(h->add(&Info::processed_virtual_disk_count, 1), 0);
  EXPECT_EQ(h->load(&Info::total_bytes), 3ull << 40);
  EXPECT_EQ(h->load(&Info::processed_bytes), 4608u);
  EXPECT_EQ(h->load(&Info::processed_virtual_disk_count), 1);
  EXPECT_EQ(h->load(&Info::start_time), INT64_C(1709287200));
  // Native byte order at the fixed offsets, as a peer reading the raw file sees it.
  uint64_t raw_processed;
  // Copied with memcpy from offset 8, and from 20 for the disk count. Moving a field would break
  // peers that map the same file, even if load() and store() still agreed.
  std::memcpy(&raw_processed, bytes(h) + 8, sizeof raw_processed);
  EXPECT_EQ(raw_processed, 4608u);
  int32_t raw_disks;
  std::memcpy(&raw_disks, bytes(h) + 20, sizeof raw_disks);
  EXPECT_EQ(raw_disks, 1);
}

// What the servant child below reports through its exit code.
enum Child_Result { CHILD_OK = 0, CHILD_OPEN_FAILED = 10, CHILD_NOT_CLEARED };

constexpr int chunks = 2000;
constexpr uint64_t chunk_bytes = 65536;

// A servant's request on its own mapping of the file the job created: reset, totals, the
// transfer in chunks, then the outcome.
int servant_child(const char* job) {
  VM_Progress_Info_Handle h;
  // Opens the file by name instead of using the mapping inherited through fork(), as a separate
  // servant process would have to.
  if (h.open(job, "vm-1", false, true, 0750) != 0 || !h)
    return CHILD_OPEN_FAILED;
  if (h->load(&Info::state) != VM_Job_Progress::STATE_PENDING || h->load(&Info::end_time) != 0)
    return CHILD_NOT_CLEARED;
  h->store(&Info::start_time, 1709287200);
  // chunk_bytes is 64 bits wide, so the product is too: 2000 * 65536 = 131072000.
  h->store(&Info::total_bytes, chunks * chunk_bytes);
  h->store(&Info::virtual_disk_count, 2);
  h->store(&Info::state, VM_Job_Progress::STATE_RUNNING);
  for (int i = 0; i < chunks; ++i) {
    h->add(&Info::processed_bytes, chunk_bytes);
    // True at i = 999 and i = 1999, once per half, which brings the finished disks to the 2 stored
    // above.
    if (i == chunks / 2 - 1 || i == chunks - 1)
      h->add(&Info::processed_virtual_disk_count, 1);
  }
  h->store(&Info::state, VM_Job_Progress::STATE_COMPLETED);
  h->store(&Info::end_time, 1709287500);
  return CHILD_OK;
}

// Waits at most `limit` for the child; one that overruns is killed so the test can't hang.
bool wait_child(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG the call returns 0 while the child is still running, so the loop sleeps and
    // asks again until the deadline.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return true;
    if (r < 0)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // The killed child has been reaped by now, but an overrun still counts as a failure.
  return false;
}

TEST_F(ProgressFileTest, JobSeesWhatTheServantProcessWrites) {
  VM_Progress_Info_Handle job;
  ASSERT_EQ(create(job), 0);
  // 12345 is no multiple of 65536, so if clear() left it in place, the whole-chunk check in the
  // loop below would catch it.
  job->store(&Info::processed_bytes, 12345);  // left by an earlier run
  job->clear();

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit(), which skips exit handlers and static destructors, so it
  // can't run the parent's test cleanup.
  if (pid == 0)
    ::_exit(servant_child(job_.c_str()));

  // Read as the reporter does while the servant runs: the count only grows, in whole chunks.
  uint64_t last = 0;
  bool steady = true;
  // The reads may all happen before the child starts or after it ends; the condition holds in
  // either case. Stopping at the first bad read keeps that value in `last` for the message.
  for (int i = 0; i < 1000 && steady; ++i) {
    const uint64_t now = job->load(&Info::processed_bytes);
    steady = now >= last && now % chunk_bytes == 0;
    last = now;
  }
  int status = 0;
  // The child is waited for before `steady` is judged, so the final values below are read only
  // after its last write.
  ASSERT_TRUE(wait_child(pid, std::chrono::seconds(10), status)) << "servant child hung";
  EXPECT_TRUE(steady) << "read " << last << " bytes";
  // WEXITSTATUS means something only for a child that exited normally, not for one ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), CHILD_OK);

  EXPECT_EQ(job->load(&Info::total_bytes), chunks * chunk_bytes);
  EXPECT_EQ(job->load(&Info::processed_bytes), chunks * chunk_bytes);
  EXPECT_EQ(job->load(&Info::virtual_disk_count), 2);
  EXPECT_EQ(job->load(&Info::processed_virtual_disk_count), 2);
  EXPECT_EQ(job->load(&Info::start_time), 1709287200);
  EXPECT_EQ(job->load(&Info::end_time), 1709287500);
  EXPECT_EQ(job->load(&Info::state), VM_Job_Progress::STATE_COMPLETED);
}

}  // namespace

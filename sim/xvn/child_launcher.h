// The one thread that forks the simulator's long-running children (the nbdkit processes).
//
// nbdkit's --exit-with-parent rests on Linux's parent-death signal, which follows the thread
// that forked, not the process: a child forked by a request thread would be ended when that
// thread ends. This thread lives as long as the exports do, so the children end with the
// simulator and not before. It blocks every signal, so that a stop signal still reaches the
// thread that waits for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class Child_Launcher {
 public:
  Child_Launcher() = default;
  Child_Launcher(const Child_Launcher&) = delete;
  Child_Launcher& operator=(const Child_Launcher&) = delete;
  // Finishes the job that runs, drops none (run() waits for its own), and joins the thread.
  ~Child_Launcher();

  // Runs `job` on the launcher's thread (started on first use) and returns when it has run.
  void run(std::function<void()> job);

 private:
  struct Job {
    std::function<void()> work;
    bool done = false;
  };

  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job*> queue_;
  bool closing_ = false;
  std::thread thread_;
};

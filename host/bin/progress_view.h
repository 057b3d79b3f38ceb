// pellar-job's view of a running job's progress on stderr: one line per machine with its
// state, bytes and disks done of their totals and its rate.
//
// On a terminal the lines are redrawn in place (the cursor goes back up over the lines drawn
// before); elsewhere each new report is appended as plain lines. The caller decides how
// often to show: pellar-job looks at most once a second.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "host/job/job.h"

// "web (vm-1): running, 1.5 MiB of 8.0 MiB, 1 of 2 disks, 512.0 KiB/s". The rate is the
// bytes done over the seconds since the machine started (until its end once it ended); "-"
// before it started or within its first second.
std::string progress_line(const VM_Job_Progress& vm, time_t now);

class Progress_View {
 public:
  Progress_View(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  // On a terminal draws the job's latest report again (its rates move on); elsewhere
  // appends every report that came in since the last call, each once.
  void update(const Job& job, time_t now);

 private:
  void draw(const Job_Progress_Record& report, time_t now);

  std::FILE* out_;
  bool terminal_;
  size_t shown_count_ = 0;  // how many reports the job had when the view last drew
  size_t lines_drawn_ = 0;  // lines of the last drawing on a terminal
};

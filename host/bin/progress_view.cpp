/*
 * Turns a job's progress reports into text lines and writes them to the view's stream. update()
 * chooses what to show: the reports not shown yet, or on a terminal just the latest one. draw()
 * prints a line per machine through progress_line() and, on a terminal, remembers how many, so
 * that the next drawing can start over the same lines.
 */
#include "host/bin/progress_view.h"

#include <cinttypes>

namespace {

const char* state_name(VM_Job_Progress::VM_State state) {
  switch (state) {
    case VM_Job_Progress::STATE_PENDING:
      return "pending";
    case VM_Job_Progress::STATE_RUNNING:
      return "running";
    case VM_Job_Progress::STATE_COMPLETED:
      return "completed";
    case VM_Job_Progress::STATE_FAILED:
      return "failed";
    case VM_Job_Progress::STATE_SKIPPED:
      return "skipped";
  }
  return "unknown";
}

std::string size_text(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in PiB. 1536 is divided once and gives "1.5 KiB".
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof *units) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", bytes, units[unit]);
  return buf;
}

}  // namespace

std::string progress_line(const VM_Job_Progress& vm, time_t now) {
  std::string rate = "-";
  if (vm.start_time > 0) {
    // An ended machine is measured up to its end, so its rate no longer changes. The check below
    // keeps the divisor above zero: 1048576 bytes from second 100 to 102 give "512.0 KiB/s".
    const time_t until = vm.end_time > 0 ? vm.end_time : now;
    if (until > vm.start_time)
      rate = size_text(static_cast<double>(vm.processed_bytes) /
                       static_cast<double>(until - vm.start_time)) +
             "/s";
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, ": %s, %s of %s, %d of %d disks, ", state_name(vm.state),
                size_text(static_cast<double>(vm.processed_bytes)).c_str(),
                size_text(static_cast<double>(vm.total_bytes)).c_str(),
                vm.processed_virtual_disk_count, vm.virtual_disk_count);
  // The name and uuid can have any length, so they are joined here and not squeezed into `buf`.
  return vm.name + " (" + vm.uuid + ")" + buf + rate;
}

void Progress_View::update(const Job& job, time_t now) {
  if (!terminal_) {
    // A log keeps every report, also two that came in between two looks.
    for (const Job_Progress_Record& report : job.progress_reports_since(shown_count_)) {
      ++shown_count_;
      draw(report, now);
    }
    return;
  }
  Job_Progress_Record report;
  if (job.last_progress_report(report))
    draw(report, now);
}

void Progress_View::draw(const Job_Progress_Record& report, time_t now) {
  // Skipped when nothing was drawn, because terminals commonly take a count of 0 as 1.
  if (terminal_ && lines_drawn_ > 0)
    std::fprintf(out_, "\033[%zuA", lines_drawn_);  // back to the first line drawn before
  for (const VM_Job_Progress& vm : report.vms) {
    if (terminal_)
      std::fputs("\r\033[K", out_);  // the line's old text goes
    std::fprintf(out_, "%s\n", progress_line(vm, now).c_str());
  }
  if (terminal_) {
    // A shorter report leaves lines of the longer one below: clear them.
    std::fputs("\033[J", out_);
    // Each line ended with a newline, so the cursor now stands this many lines below the first.
    lines_drawn_ = report.vms.size();
  }
  std::fflush(out_);
}

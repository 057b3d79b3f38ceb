// Captures the ACE log lines of every thread of the process, including threads that ACE
// never spawned (the disk kit's own) and the worker pool's: ACE's message callback is per
// thread, but its custom back end and the flags that select it are process-wide.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Backend.h>
#include <ace/Log_Record.h>

class Process_Log_Capture : public ACE_Log_Msg_Backend {
 public:
  struct Line {
    ACE_Log_Priority priority;
    std::string text;
  };

  Process_Log_Capture() {
    old_backend_ = ACE_Log_Msg::msg_backend(this);
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    old_flags_ = log->flags();
    log->set_flags(ACE_Log_Msg::CUSTOM);
    log->clr_flags(ACE_Log_Msg::STDERR);
  }
  ~Process_Log_Capture() override {
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    log->clr_flags(ACE_Log_Msg::CUSTOM);
    log->set_flags(old_flags_);
    ACE_Log_Msg::msg_backend(old_backend_);
  }
  Process_Log_Capture(const Process_Log_Capture&) = delete;
  Process_Log_Capture& operator=(const Process_Log_Capture&) = delete;

  int open(const ACE_TCHAR*) override { return 0; }
  int reset() override { return 0; }
  int close() override { return 0; }
  ssize_t log(ACE_Log_Record& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({static_cast<ACE_Log_Priority>(record.type()), record.msg_data()});
    return 0;
  }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // The lines that hold `text`, of any priority.
  std::vector<Line> lines_with(const std::string& text) const {
    std::vector<Line> out;
    for (const Line& l : lines())
      if (l.text.find(text) != std::string::npos)
        out.push_back(l);
    return out;
  }

  // True when some line of `priority` holds `text`.
  bool contains(ACE_Log_Priority priority, const std::string& text) const {
    for (const Line& l : lines())
      if (l.priority == priority && l.text.find(text) != std::string::npos)
        return true;
    return false;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

  // True when exactly one line holds `text` and it has `priority`.
  bool once(ACE_Log_Priority priority, const std::string& text) const {
    const std::vector<Line> found = lines_with(text);
    return found.size() == 1 && found.front().priority == priority;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  ACE_Log_Msg_Backend* old_backend_ = nullptr;
  unsigned long old_flags_ = 0;
};

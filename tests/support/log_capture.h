// Captures the ACE log lines of the calling thread for tests where the exact text matters.
// ACE keeps the message callback per thread and does not hand it to the threads it spawns:
// lines logged on other threads need a process-wide log backend instead.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

class Log_Capture : public ACE_Log_Msg_Callback {
 public:
  struct Line {
    ACE_Log_Priority priority;
    std::string text;
  };

  Log_Capture() {
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    old_callback_ = log->msg_callback(this);
    old_flags_ = log->flags();
    log->set_flags(ACE_Log_Msg::MSG_CALLBACK);
    log->clr_flags(ACE_Log_Msg::STDERR);
  }
  ~Log_Capture() override {
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    log->msg_callback(old_callback_);
    log->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
    log->set_flags(old_flags_);
  }

  void log(ACE_Log_Record& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({static_cast<ACE_Log_Priority>(record.type()), record.msg_data()});
  }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // True when some line of `priority` holds `text`.
  bool contains(ACE_Log_Priority priority, const std::string& text) const {
    for (const Line& l : lines())
      if (l.priority == priority && l.text.find(text) != std::string::npos)
        return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  ACE_Log_Msg_Callback* old_callback_ = nullptr;
  unsigned long old_flags_ = 0;
};

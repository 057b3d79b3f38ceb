// The process-wide counts of running servant tasks per owner, shared by every scheduler of
// the process that enabled an owner limit with the same key.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What a scheduler is told when another scheduler of its owner-limit key gives a slot back.
class Owner_Limit_Listener {
 public:
  virtual ~Owner_Limit_Listener() = default;
  virtual void owner_released() = 0;
};

// The process-wide counts of running tasks per owner, one table per limit key. A slot given
// back wakes every scheduler of the key: any of them may hold a task of that owner.
//
// Lock order: a scheduler takes its own mutex, then this one (try_acquire); this one is never
// held while a scheduler's mutex is taken, so release() wakes the listeners after unlocking.
class Owner_Limit_Registry {
 public:
  static Owner_Limit_Registry& instance();

  // `listener` is woken whenever a slot of `key` is given back, until it leaves.
  void join(const std::string& key, std::weak_ptr<Owner_Limit_Listener> listener);
  void leave(const std::string& key, const Owner_Limit_Listener* listener);
  // Takes a slot of `owner` when fewer than `n` are taken; false otherwise.
  bool try_acquire(const std::string& key, const std::string& owner, int n);
  void release(const std::string& key, const std::string& owner);

 private:
  struct Key_State {
    std::map<std::string, int> running;
    std::vector<std::weak_ptr<Owner_Limit_Listener>> listeners;
  };

  std::mutex mutex_;
  std::map<std::string, Key_State> keys_;
};

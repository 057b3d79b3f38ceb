/*
 * Counts running tasks per owner under each limit key and wakes the key's listeners when a slot
 * comes back. A successful try_acquire is paired with one release, and a join with a leave. One
 * mutex guards the whole table.
 */
#include "host/servant/owner_limit_registry.h"

#include <algorithm>

Owner_Limit_Registry& Owner_Limit_Registry::instance() {
  static Owner_Limit_Registry registry;
  return registry;
}

void Owner_Limit_Registry::join(const std::string& key,
                                std::weak_ptr<Owner_Limit_Listener> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_[key].listeners.push_back(std::move(listener));
}

void Owner_Limit_Registry::leave(const std::string& key, const Owner_Limit_Listener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto k = keys_.find(key);
  if (k == keys_.end())
    return;
  // Listeners that have already been destroyed are dropped along with the one leaving.
  std::erase_if(k->second.listeners, [listener](const std::weak_ptr<Owner_Limit_Listener>& l) {
    std::shared_ptr<Owner_Limit_Listener> alive = l.lock();
    return !alive || alive.get() == listener;
  });
  if (k->second.listeners.empty() && k->second.running.empty())
    keys_.erase(k);
}

bool Owner_Limit_Registry::try_acquire(const std::string& key, const std::string& owner, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new owner starts at 0; with n = 2 the first two calls succeed and the third is refused until
  // a release.
  int& running = keys_[key].running[owner];
  if (running >= n)
    return false;
  ++running;
  return true;
}

void Owner_Limit_Registry::release(const std::string& key, const std::string& owner) {
  std::vector<std::shared_ptr<Owner_Limit_Listener>> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto k = keys_.find(key);
    if (k == keys_.end())
      return;
    auto o = k->second.running.find(owner);
    // The entry goes when its count reaches 0, because leave() keeps the key while any owner entry
    // remains.
    if (o != k->second.running.end() && --o->second <= 0)
      k->second.running.erase(o);
    // Strong references keep the listeners alive until they are called after the unlock.
    for (const std::weak_ptr<Owner_Limit_Listener>& l : k->second.listeners)
      if (std::shared_ptr<Owner_Limit_Listener> alive = l.lock())
        wake.push_back(std::move(alive));
  }
  for (const std::shared_ptr<Owner_Limit_Listener>& l : wake)
    l->owner_released();
}

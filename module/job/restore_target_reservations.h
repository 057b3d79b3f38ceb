// What the entries of one restore run already take: the names of the machines it will create
// and the machines it will write into. Two entries must never create two machines of one name,
// nor write one machine twice at once.
#pragma once

#include <set>
#include <string>

namespace velmoraxvn {

class Restore_Target_Reservations {
 public:
  void clear();
  bool name_taken(const std::string& name) const { return names_.count(name) != 0; }
  void reserve_name(const std::string& name) { names_.insert(name); }
  // `base` when it is free, else `base` with "_2", "_3", ... appended, the first that is free.
  // Does not reserve it.
  std::string free_name(const std::string& base) const;
  // False when the machine is already taken; takes it otherwise.
  bool reserve_machine(const std::string& id) { return machines_.insert(id).second; }

 private:
  std::set<std::string> names_;
  std::set<std::string> machines_;
};

}  // namespace velmoraxvn

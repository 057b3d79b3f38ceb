#include "module/job/restore_target_reservations.h"

namespace velmoraxvn {

void Restore_Target_Reservations::clear() {
  names_.clear();
  machines_.clear();
}

std::string Restore_Target_Reservations::free_name(const std::string& base) const {
  std::string name = base;
  // Ends: every name tried is taken by an earlier entry, and there are finitely many.
  for (unsigned n = 2; name_taken(name); ++n)
    name = base + "_" + std::to_string(n);
  return name;
}

}  // namespace velmoraxvn

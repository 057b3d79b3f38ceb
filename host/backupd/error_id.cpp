#include "host/backupd/error_id.h"

namespace {

// A level has four bits: shifting it to the top drops whatever a wider value had above them.
constexpr unsigned LEVEL_SHIFT = 60;
constexpr unsigned FACILITY_SHIFT = 36;
constexpr unsigned MODULE_SHIFT = 28;

}  // namespace

Error_ID::Error_ID(Level level, Facility facility, Module module, Message_Type msg_type,
                   uint64_t code, uint32_t flags)
    : level_(level),
      facility_(facility),
      module_(module),
      msg_type_(msg_type),
      code_(code),
      flags_(flags) {}

uint64_t Error_ID::error() const {
  return uint64_t{level_} << LEVEL_SHIFT | uint64_t{facility_} << FACILITY_SHIFT |
         uint64_t{module_} << MODULE_SHIFT | code_;
}

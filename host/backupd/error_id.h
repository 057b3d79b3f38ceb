// The identifier of an event that the agent reports to the backup server as an alert.
//
// On the wire an alert is one 64-bit number: the level in bits 60 to 63, the facility in bits
// 36 to 43, the module in bits 28 to 35 and the code in the low bits. The backup server keys
// its message catalogue by that number, so a module that already knows the whole number passes
// it as the code: the OR with the fields it carries gives it back unchanged. The message type
// and the flags travel with the identifier in the agent but are not part of the number.
#pragma once

#include <cstdint>

#include "host/host_api.h"

class PELLAR_HOST_API Error_ID {
 public:
  // Four bits on the wire; the facility and the module eight each.
  enum Level : uint8_t {
    LV_NONE = 0,
    LV_INFO = 3,
    LV_WARNING = 5,
    LV_ERROR = 7,
  };
  enum Facility : uint8_t { FL_AGENT = 3 };
  enum Module : uint8_t { AG_VELMORA_XVN = 50 };
  // Whether the event belongs to a backup or a restore; MT_NONE before a job is known.
  enum Message_Type : uint8_t {
    MT_NONE = 0,
    MT_BACKUP = 1,
    MT_RESTORE = 2,
  };

  Error_ID(Level level, Facility facility, Module module, Message_Type msg_type, uint64_t code,
           uint32_t flags);

  Level level() const { return level_; }
  Facility facility() const { return facility_; }
  Module module() const { return module_; }
  Message_Type msg_type() const { return msg_type_; }
  uint64_t code() const { return code_; }
  uint32_t flags() const { return flags_; }

  // The number that goes on the wire: the fields OR-ed into their bits and the code.
  uint64_t error() const;

 private:
  Level level_;
  Facility facility_;
  Module module_;
  Message_Type msg_type_;
  uint64_t code_;
  uint32_t flags_;
};

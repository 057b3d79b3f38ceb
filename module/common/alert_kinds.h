// The module's alert kinds: serial, identifier name, level and identifier.
//
// The backup server finds an alert's message by its identifier, so the numbers are written
// out as the server knows them and checked here against the rule they follow
// (level << 60 | FL_AGENT << 36 | AG_VELMORA_XVN << 28 | serial, bits 20 to 27 zero) instead
// of being computed: a wrong level or serial fails the build rather than showing the operator
// another alert's message.
#pragma once

#include <array>
#include <cstdint>

#include "host/backupd/error_id.h"

namespace velmoraxvn {

// One row of the table below. Alerter::raise() passes on the level and the identifier; the serial
// is there so that the compile-time check can rebuild the identifier and compare.
struct Alert_Kind {
  // Counts from 1 and fills the low bits of the identifier. It has to stay below 2^20, or it would
  // run into the bits the rule keeps zero.
  unsigned serial;
  // Stated apart from the identifier, whose top four bits hold it too; the check below fails when
  // the two disagree.
  Error_ID::Level level;
  // The whole identifier with level, flag and agent bits already in it, not just the serial.
  uint64_t id;
};

// clang-format off
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_LOGIN_FAILED                  { 1, Error_ID::LV_ERROR,   8070450751828131841u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_GET_CATALOG_FAILED            { 2, Error_ID::LV_ERROR,   8070450751828131842u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_COMMIT_CATALOG_FAILED         { 3, Error_ID::LV_ERROR,   8070450751828131843u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_POWEROFF_FAILED               { 4, Error_ID::LV_ERROR,   8070450751828131844u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_POWERON_FAILED                { 5, Error_ID::LV_ERROR,   8070450751828131845u};
// In hexadecimal the parts can be read off: this identifier is 0x3000003320000006, with the level
// in the first digit and serial 6 at the end. The errors begin with 7 and the warnings with 5.
inline constexpr Alert_Kind AGENT_VELMORA_XVN_INFO_CREATE_SNAPSHOT_SUCCESS        { 6, Error_ID::LV_INFO,    3458764733400743942u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_CREATE_SNAPSHOT_FAILED        { 7, Error_ID::LV_ERROR,   8070450751828131847u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_INFO_DELETE_SNAPSHOT_SUCCESS        { 8, Error_ID::LV_INFO,    3458764733400743944u};
// A failed deletion is a warning while a failed creation is an error, so this identifier begins
// with 5: 0x5000003320000009.
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_DELETE_SNAPSHOT_FAILED      { 9, Error_ID::LV_WARNING, 5764607742614437897u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_ENABLE_CBT_FAILED           {10, Error_ID::LV_WARNING, 5764607742614437898u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_RESET_CBT_FAILED            {11, Error_ID::LV_WARNING, 5764607742614437899u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_BACKUP_TYPE_CHANGED         {12, Error_ID::LV_WARNING, 5764607742614437900u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_CREATE_VM_FAILED              {13, Error_ID::LV_ERROR,   8070450751828131853u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_NO_BASE_BACKUP  {14, Error_ID::LV_WARNING, 5764607742614437902u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_DISK_CHANGED    {15, Error_ID::LV_WARNING, 5764607742614437903u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_INVALID     {16, Error_ID::LV_WARNING, 5764607742614437904u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_DISABLE     {17, Error_ID::LV_WARNING, 5764607742614437905u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_CREATE_BACKUP_RESOURCE_FAILED {18, Error_ID::LV_ERROR,   8070450751828131858u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_CREATE_RESTORE_RESOURCE_FAILED{19, Error_ID::LV_ERROR,   8070450751828131859u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_BACKUP_BIOS_TPM_FAILED        {20, Error_ID::LV_ERROR,   8070450751828131860u};
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_RESTORE_BIOS_TPM_FAILED       {21, Error_ID::LV_ERROR,   8070450751828131861u};
// A further kind takes serial 23 and also needs an entry at the end of ALL and a higher count in
// the size assertion.
inline constexpr Alert_Kind AGENT_VELMORA_XVN_ERROR_DISK_COUNT_MISMATCH           {22, Error_ID::LV_ERROR,   8070450751828131862u};
// clang-format on

namespace alert_kinds_detail {

// Only kinds listed here are checked: one defined above but left out of this list still compiles,
// whatever its identifier. The order matters too, since the entry at index i must have serial i +
// 1.
inline constexpr std::array ALL{
    AGENT_VELMORA_XVN_ERROR_LOGIN_FAILED,
    AGENT_VELMORA_XVN_ERROR_GET_CATALOG_FAILED,
    AGENT_VELMORA_XVN_ERROR_COMMIT_CATALOG_FAILED,
    AGENT_VELMORA_XVN_ERROR_POWEROFF_FAILED,
    AGENT_VELMORA_XVN_ERROR_POWERON_FAILED,
    AGENT_VELMORA_XVN_INFO_CREATE_SNAPSHOT_SUCCESS,
    AGENT_VELMORA_XVN_ERROR_CREATE_SNAPSHOT_FAILED,
    AGENT_VELMORA_XVN_INFO_DELETE_SNAPSHOT_SUCCESS,
    AGENT_VELMORA_XVN_WARNING_DELETE_SNAPSHOT_FAILED,
    AGENT_VELMORA_XVN_WARNING_ENABLE_CBT_FAILED,
    AGENT_VELMORA_XVN_WARNING_RESET_CBT_FAILED,
    AGENT_VELMORA_XVN_WARNING_BACKUP_TYPE_CHANGED,
    AGENT_VELMORA_XVN_ERROR_CREATE_VM_FAILED,
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_NO_BASE_BACKUP,
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_DISK_CHANGED,
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_INVALID,
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_DISABLE,
    AGENT_VELMORA_XVN_ERROR_CREATE_BACKUP_RESOURCE_FAILED,
    AGENT_VELMORA_XVN_ERROR_CREATE_RESTORE_RESOURCE_FAILED,
    AGENT_VELMORA_XVN_ERROR_BACKUP_BIOS_TPM_FAILED,
    AGENT_VELMORA_XVN_ERROR_RESTORE_BIOS_TPM_FAILED,
    AGENT_VELMORA_XVN_ERROR_DISK_COUNT_MISMATCH,
};

// Each part is widened to 64 bits before it is shifted, because a shift by 60 or 36 does not fit a
// 32-bit integer. The shifts bind tighter than the ors, so no parentheses are needed. For serial
// 18 at error level the parts combine to 0x7000003320000012, which is 8070450751828131858.
constexpr uint64_t identifier_by_rule(const Alert_Kind& kind) {
  return uint64_t{kind.level} << 60 | uint64_t{Error_ID::FL_AGENT} << 36 |
         uint64_t{Error_ID::AG_VELMORA_XVN} << 28 | kind.serial;
}

// Serials 1 to 22 in order, each identifier as the rule gives it.
constexpr bool every_kind_follows_the_rule() {
  // Comparing the serial with the index as well catches gaps, duplicates and swapped entries,
  // which the identifier comparison alone would accept as long as each row agrees with itself.
  for (size_t i = 0; i < ALL.size(); ++i)
    if (ALL[i].serial != i + 1 || ALL[i].id != identifier_by_rule(ALL[i]))
      return false;
  // Reached also for an empty list, so the size is asserted separately.
  return true;
}

// Catches an entry dropped from the end of the list, which would leave the remaining serials in
// order and pass the other check.
static_assert(ALL.size() == 22);
static_assert(every_kind_follows_the_rule(),
              "an alert identifier does not match its level and serial");

}  // namespace alert_kinds_detail

}  // namespace velmoraxvn

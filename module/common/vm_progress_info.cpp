#include "module/common/vm_progress_info.h"

namespace velmoraxvn {

const char* const Progress_Info_Path_Conf::prefix =
    "/var/opt/tovrane/pellar3/$COMPONENT/act/velmoraxvn";

// The seven fields lie end to end from byte 0; clearing them one by one zeroes bytes 0 to 43
// exactly, and a peer reading meanwhile sees each field either as it was or 0.
static_assert(offsetof(VM_Progress_Info, state) + sizeof(VM_Progress_Info::state) == 44);

void VM_Progress_Info::clear() {
  store(&VM_Progress_Info::total_bytes, 0);
  store(&VM_Progress_Info::processed_bytes, 0);
  store(&VM_Progress_Info::virtual_disk_count, 0);
  store(&VM_Progress_Info::processed_virtual_disk_count, 0);
  store(&VM_Progress_Info::start_time, 0);
  store(&VM_Progress_Info::end_time, 0);
  store(&VM_Progress_Info::state, VM_Job_Progress::STATE_PENDING);
}

}  // namespace velmoraxvn

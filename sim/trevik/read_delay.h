// The test knob QVDISKLIB_SIM_READ_DELAY_MS: every qvdisklib_read waits that many
// milliseconds (1 to 60000) before it does its work, so a test can act while a backup is
// part-way through its disks (a slow disk). Unset, empty or malformed: no wait. The variable
// is read on every call.
#pragma once

namespace trevik_sim {

void delay_read();

}  // namespace trevik_sim

// libcurl's process-wide set-up, done once before the first handle is made.
#pragma once

// True when curl_global_init succeeded; later calls return the first call's answer. It runs
// under std::call_once because curl_global_init itself is not safe to race.
bool curl_global_ready();

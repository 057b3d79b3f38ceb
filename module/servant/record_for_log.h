// A servant request's record as compact JSON for a log line, with every secret it may carry
// taken out: each "secret_key" (the platform login's) left out wherever it stands, and the
// agent's access key masked (the record's "access_key" and the I/O options' extra option of
// the access-key header).
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

std::string servant_record_for_log(const json_spirit::Value& record);

}  // namespace velmoraxvn

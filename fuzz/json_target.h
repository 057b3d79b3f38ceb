// A target that reads its input as one JSON text: json_target.cpp holds the fuzzer's entry
// points, which parse the input (texts the parser refuses end there) and hand the document to
// the target's check_document.
#pragma once

#include "host/json/value.h"

namespace fuzz {

// Defined once by each JSON target: runs its readers over `doc`.
void check_document(const json_spirit::Value& doc);

}  // namespace fuzz

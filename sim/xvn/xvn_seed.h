// The seed file xvn-sim starts from (--seed FILE), a JSON object:
//
//   {
//     "access_key": "AK...",             required: the only access key accepted
//     "secret_key": "...",               required: its secret key
//     "build_version": "6.3.0-sim",      the platform version served (default "xvn-sim")
//     "page_size": 10,                   list page size when the query names none (default 10)
//     "task_delay_ms": 200,              how long a task is "doing" by default (default 200)
//     "clock_skew_seconds": 900,         allowed X-Amz-Date distance (default 900)
//     "machines": [ {...}, ... ]         machines as the platform lists them (default none)
//   }
#pragma once

#include <chrono>
#include <string>

#include "host/agent/secure_memory.h"
#include "host/json/value.h"

struct Xvn_Seed {
  std::string access_key;
  secure_string secret_key;
  std::string build_version = "xvn-sim";
  size_t page_size = 10;
  std::chrono::milliseconds task_delay{200};
  long long clock_skew_seconds = 900;
  json_spirit::Array machines;
};

// Reads the seed file; false, logged with the file's name and what is wrong (never a key),
// when it can't be read or is not of the shape above.
bool load_xvn_seed(const std::string& path, Xvn_Seed& out);

// The same from a JSON value; false with `error` set.
bool read_xvn_seed(const json_spirit::Value& doc, Xvn_Seed& out, std::string& error);

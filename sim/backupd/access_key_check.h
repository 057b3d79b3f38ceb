// The agent's access key, which every request to the backup server's API must carry.
#pragma once

#include <httplib.h>

#include <string>

#include "host/base/secure_memory.h"

// Reads the key from `path`: the file's text without its trailing line break. False, logged
// (the path, never the key), when the file can't be read or holds no key.
bool read_access_key_file(const std::string& path, secure_string& key);

// True when the request's "X-Pellar-Access-Key" field is exactly `expected` (compared in
// constant time, so that the answer's timing tells nothing about the key).
bool carries_access_key(const httplib::Request& req, const secure_string& expected);

// The file through which a simulator tells its starter which port it got.
#pragma once

#include <string>

// Writes `port` and a newline to `path` atomically: a reader sees either no file or the
// whole number, never a partly written one (a temporary file beside it, then a rename).
// False, logged, when the file can't be written.
bool write_port_file(const std::string& path, int port);

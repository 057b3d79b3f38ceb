/*
 * Formats the port as decimal text and returns the atomic writer's result.
 */
#include "sim/common/port_file.h"

#include "sim/common/atomic_file.h"

bool write_port_file(const std::string& path, int port) {
  return write_file_atomically(path, std::to_string(port) + "\n", "port");
}

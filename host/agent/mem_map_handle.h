// A record shared between processes at the start of a memory-mapped file.
//
// The job's activity record is opened by id alone; a per-machine record by id and a base
// name. Both forms map the file shared, so a servant process and the job process see each
// other's writes without a lock; each side writes only its own fields.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include <ace/Log_Msg.h>
#include <ace/Mem_Map.h>

#include "host/agent/fd_cloexec.h"
#include "host/agent/product_paths.h"

template <typename Record, typename Path_Conf_T, size_t Size>
class Mem_Map_Handle {
  static_assert(sizeof(Record) <= Size, "the record must fit the mapped size");

 public:
  Mem_Map_Handle() = default;
  Mem_Map_Handle(const Mem_Map_Handle&) = delete;
  Mem_Map_Handle& operator=(const Mem_Map_Handle&) = delete;
  ~Mem_Map_Handle() { close(); }

  // The record file named by `id` alone (the job's activity record).
  int open(const char* id, bool create, bool cloexec, unsigned mode) {
    return open_i(id, nullptr, create, cloexec, mode);
  }

  // The record file `basename` in the folder named by `id` (a per-machine record).
  int open(const char* id, const char* basename, bool create, bool cloexec, unsigned mode) {
    if (!basename || !*basename) {
      ACE_Log_Msg::instance()->conditional_set(__FILE__, __LINE__, -1, errno);
      ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, basename is NULL or \"\":\n%?\n"));
      return -1;
    }
    return open_i(id, basename, create, cloexec, mode);
  }

  int close() { return map_.close(); }

  Record* operator->() const { return static_cast<Record*>(map_.addr()); }
  Record& operator*() const { return *operator->(); }
  explicit operator bool() const { return map_.addr() != MAP_FAILED && map_.addr() != nullptr; }

 private:
  int open_i(const char* id, const char* basename, bool create, bool cloexec, unsigned mode) {
    if (!id || !*id) {
      ACE_Log_Msg::instance()->conditional_set(__FILE__, __LINE__, -1, errno);
      ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, id is NULL or \"\":\n%?\n"));
      return -1;
    }
    int flags = O_RDWR | (create ? O_CREAT : 0) | (cloexec ? O_CLOEXEC : 0);
    Path_Conf path(Path_Conf_T::prefix, id, create, basename, mode);
    return map_path(path.str(), flags);
  }

  int map_path(const std::string& path, int flags) {
    map_.close();
    // A created file gets its full size, so a reader never maps less than the record.
    size_t length = (flags & O_CREAT) ? Size : static_cast<size_t>(-1);
    int acc = flags & O_ACCMODE;
    int prot = acc == O_RDWR ? (PROT_READ | PROT_WRITE) : acc == O_WRONLY ? PROT_WRITE : PROT_READ;
    if (path.empty() || map_.map(path.c_str(), length, flags & ~O_CLOEXEC, 0640, prot, MAP_SHARED,
                                 nullptr, 0) == -1) {
      int err = path.empty() ? EINVAL : errno;
      errno = err;
      ACE_ERROR((LM_ERROR, "Failed to memory map %s, errno=%d, %m\n", path.c_str(), err));
      return -1;
    }
    if (flags & O_CLOEXEC)
      enable_fd_cloexec(map_.handle());
    return 0;
  }

  ACE_Mem_Map map_;
};

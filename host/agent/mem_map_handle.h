// A record shared between processes at the start of a memory-mapped file.
//
// The job's activity record is opened by id alone; a per-machine record by id and a base
// name. Both forms map the file shared, so a servant process and the job process see each
// other's writes without a lock; each side writes only its own fields.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

#include <ace/Log_Msg.h>
#include <ace/Mem_Map.h>

#include "host/base/fd_cloexec.h"
#include "host/base/product_paths.h"

// Whether a field of type T at `offset` in Record can be shared with another process through
// std::atomic_ref. An atomic that is not lock-free takes a lock of its own process, which the
// peer process never sees. The mapping is page-aligned and a record elsewhere is aligned as
// its type, so the offset and the record's alignment together decide whether the field is
// aligned enough.
template <typename Record, typename T>
constexpr bool shareable_field(size_t offset) {
  constexpr size_t align = std::atomic_ref<T>::required_alignment;
  return std::atomic_ref<T>::is_always_lock_free && offset % align == 0 &&
         alignof(Record) % align == 0;
}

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
    close();
    if (!usable_name(id, "id"))
      return -1;
    return open_i(id, nullptr, create, cloexec, mode);
  }

  // The record file `basename` in the folder named by `id` (a per-machine record).
  int open(const char* id, const char* basename, bool create, bool cloexec, unsigned mode) {
    close();
    if (!usable_name(id, "id") || !usable_name(basename, "basename"))
      return -1;
    return open_i(id, basename, create, cloexec, mode);
  }

  int close() { return map_.close(); }

  Record* operator->() const { return static_cast<Record*>(map_.addr()); }
  Record& operator*() const { return *operator->(); }
  explicit operator bool() const { return map_.addr() != MAP_FAILED; }

 private:
  // Ids and base names come from job documents and requests; one that is not a single path
  // component could name a file outside the record folder, so it is refused before any path
  // is formed. A missing name is a caller's bug and logged as such.
  static bool usable_name(const char* name, const char* what) {
    if (!name || !*name) {
      ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, %s is NULL or \"\":\n%?\n", what));
      return false;
    }
    if (!is_single_path_component(name)) {
      errno = EINVAL;
      ACE_ERROR((LM_ERROR,
                 "Refused record file %s \"%s\": it must be a single path component, not \".\", "
                 "\"..\" or a name with \"/\", errno=%d, %m\n",
                 what, name, EINVAL));
      return false;
    }
    return true;
  }

  int open_i(const char* id, const char* basename, bool create, bool cloexec, unsigned mode) {
    int flags = O_RDWR | (create ? O_CREAT : 0) | (cloexec ? O_CLOEXEC : 0);
    Path_Conf path(Path_Conf_T::prefix, id, create, basename, mode);
    if (path.str().empty())
      return -1;  // Path_Conf logged the folder it could not make.
    return map_path(path.str(), flags);
  }

  int map_path(const std::string& path, int flags) {
    // A created file gets its full size, so a reader never maps less than the record.
    size_t length = (flags & O_CREAT) ? Size : static_cast<size_t>(-1);
    int acc = flags & O_ACCMODE;
    int prot = acc == O_RDWR ? (PROT_READ | PROT_WRITE) : acc == O_WRONLY ? PROT_WRITE : PROT_READ;
    if (map_.map(path.c_str(), length, flags & ~O_CLOEXEC, 0640, prot, MAP_SHARED, nullptr, 0) ==
        -1) {
      int err = errno;
      ACE_ERROR((LM_ERROR, "Failed to memory map %s, errno=%d, %m\n", path.c_str(), err));
      return -1;
    }
    // A file cut short (by hand, or a full disk when it was made) would put the record's end
    // past the mapping, where touching it raises SIGBUS.
    if (map_.size() < sizeof(Record)) {
      ACE_ERROR((LM_ERROR,
                 "Failed to memory map %s: the file has %B bytes, fewer than its record's %B; "
                 "remove it so that the job creates it again\n",
                 path.c_str(), map_.size(), sizeof(Record)));
      map_.close();
      return -1;
    }
    if (flags & O_CLOEXEC)
      enable_fd_cloexec(map_.handle());
    return 0;
  }

  ACE_Mem_Map map_;
};

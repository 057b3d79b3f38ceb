// The disk kit, loaded at run time once per servant process.
//
// The module never links against the kit: the loader opens the library named by
// TREVIK_LIB_PATH, resolves the kit's eleven functions and initialises it with the kit's
// configuration file (TREVIK_CONF_PATH) and the module's log callback. A kit that was
// initialised stays loaded until the process ends: its threads may still run and call back
// into the module's log, so nothing in the module unloads it.
#pragma once

#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

namespace velmoraxvn {

class TREVIK_Loader {
 public:
  TREVIK_Loader(const TREVIK_Loader&) = delete;
  TREVIK_Loader& operator=(const TREVIK_Loader&) = delete;

  // The process-wide loader, made on first use under ACE's singleton lock.
  static TREVIK_Loader* instance();
  // Destroys the loader (and so unloads the kit); nothing in the module calls it.
  static void close_instance();

  // Loads and initialises the kit; true at once once a load has fully succeeded. A load that
  // failed at any step (logged) is tried again from the start by the next call. Runs on the
  // servant's request thread before any disk worker starts; takes no lock of its own.
  bool init();

  // Unloads the kit: true when nothing is loaded or the library was closed.
  bool fini();

  // True while a fully initialised kit is loaded.
  explicit operator bool() const;

 private:
  friend class ACE_Singleton<TREVIK_Loader, ACE_Thread_Mutex>;
  TREVIK_Loader() = default;
  ~TREVIK_Loader();
};

using TREVIK_Loader_Singleton = ACE_Unmanaged_Singleton<TREVIK_Loader, ACE_Thread_Mutex>;

// The same as TREVIK_Loader::close_instance().
void TREVIK_Loader_fini();

}  // namespace velmoraxvn

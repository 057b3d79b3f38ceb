// The factories through which the framework gets jobs and document parsers from a module.
#pragma once

#include "host/host_api.h"
#include "host/job/job.h"

// Makes the job for a definition; an empty Job_var when the definition's type is not the
// module's.
class PELLAR_HOST_API Job_Creator {
 public:
  virtual ~Job_Creator();
  virtual int init(int argc, char** argv);
  virtual int fini();
  virtual Job_var create(Job_Definition_var def) = 0;
};

// Destroys what a module's factory made; the module stores it in the slot it is given.
typedef void (*Job_Creator_Exterminator)(void*);

// Makes and destroys objects of type T (document parsers for the definition reader).
template <typename T>
class Object_Creator_T {
 public:
  virtual ~Object_Creator_T() = default;
  virtual int init(int, char**) { return 0; }
  virtual int fini() { return 0; }
  virtual T* create() = 0;
  virtual void destroy(T* object) = 0;
};

#include "host/json/yajl_handler.h"

// One instance for the definition reader's parsers, kept in the host library so that the
// host and every module share its type.
extern template class PELLAR_HOST_API Object_Creator_T<YAJL_Handler>;

/*
 * Supplies the creator's do-nothing defaults and the single parser-creator instantiation modules
 * share.
 */
#include "host/job/job_creator.h"

Job_Creator::~Job_Creator() = default;
int Job_Creator::init(int, char**) {
  return 0;
}
int Job_Creator::fini() {
  return 0;
}

template class Object_Creator_T<YAJL_Handler>;

/*
 * Supplies defaults for modules to override: generating writes nothing, and a provider returns
 * empty pointers, which the definition reader rejects.
 */
#include "host/job/job_documents.h"

Job_Options::~Job_Options() = default;
int Job_Options::generate(yajl_gen) {
  return 0;
}

Job_Source::~Job_Source() = default;
void Job_Source::generate(yajl_gen) const {}

Job_Document_Provider::~Job_Document_Provider() = default;
std::shared_ptr<Job_Options> Job_Document_Provider::job_options() {
  return {};
}
std::shared_ptr<Job_Source> Job_Document_Provider::job_source() {
  return {};
}

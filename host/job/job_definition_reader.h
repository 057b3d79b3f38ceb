// Reads a job definition from its JSON form (docs/job-definition.md). The options and source
// documents are parsed by the module's parser creators, event by event, as the framework
// reads them; the module's holders are kept in the definition.
#pragma once

#include <string>

#include "host/host_api.h"
#include "host/job/job_creator.h"
#include "host/job/job_definition.h"
#include "host/json/value.h"

struct Job_Document_Creators {
  Object_Creator_T<YAJL_Handler>* options = nullptr;
  Object_Creator_T<YAJL_Handler>* source = nullptr;
};

// The definition's type from its "type" member ("backup", "restore" or the number); NONE
// when it has none the framework knows.
PELLAR_HOST_API Job_Definition_Type job_definition_type_of(const json_spirit::Value& doc);

// Fills `def` from `doc`; false with a one-line reason in `*error` naming the member at fault.
PELLAR_HOST_API bool read_job_definition(const json_spirit::Value& doc,
                                         const Job_Document_Creators& creators, Job_Definition& def,
                                         std::string* error);

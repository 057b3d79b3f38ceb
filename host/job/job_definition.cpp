/*
 * Keeps the definition's constructor and virtual destructor out of line, in one place.
 */
#include "host/job/job_definition.h"

Job_Definition::Job_Definition() = default;
Job_Definition::~Job_Definition() = default;

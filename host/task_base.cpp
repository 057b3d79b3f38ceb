/*
 * Anchors the class's vtable by defining its virtual destructor out of line.
 */
#include "host/task_base.h"

Task_Base::~Task_Base() = default;

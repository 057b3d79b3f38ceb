/*
 * Invokes the temp-root macro once, at file scope, for this program.
 */
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

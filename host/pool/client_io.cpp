/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "host/pool/client_io.h"

Client_IO::~Client_IO() = default;

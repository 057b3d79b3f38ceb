// Visibility of the host library's interface. The module is built with hidden
// symbols; every host class it derives from or casts to must keep one visible
// type identity, so host classes are marked with PELLAR_HOST_API and keep an
// out-of-line virtual destructor in the host library.
#pragma once

#define PELLAR_HOST_API __attribute__((visibility("default")))

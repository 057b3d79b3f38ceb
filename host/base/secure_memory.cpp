#include "host/base/secure_memory.h"

#include <cstring>

void* secure_memset(void* p, int c, size_t n) {
  // explicit_bzero only zeroes; volatile stores keep any fill value.
  if (c == 0) {
    explicit_bzero(p, n);
    return p;
  }
  volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
  while (n--)
    *q++ = static_cast<unsigned char>(c);
  return p;
}

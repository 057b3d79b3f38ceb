/*
 * Gives the request-line token of a method by a switch over the enumeration.
 */
#include "host/http/http_types.h"

const char* http_method_name(HTTP_Method method) {
  switch (method) {
    case HTTP_METHOD_HEAD:
      return "HEAD";
    case HTTP_METHOD_DELETE:
      return "DELETE";
    case HTTP_METHOD_GET:
      return "GET";
    case HTTP_METHOD_POST:
      return "POST";
    case HTTP_METHOD_PUT:
      return "PUT";
    case HTTP_METHOD_NONE:
      // Joins values outside the enumeration at the null return, which perform() takes as "no
      // method".
      break;
  }
  return nullptr;
}

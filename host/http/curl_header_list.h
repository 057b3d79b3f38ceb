// A request's header fields in the form libcurl takes them, with the fields curl would add on
// its own switched off where they would change what the caller meant to send.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "host/http/http_headers.h"

class Curl_Header_List {
 public:
  // False (logged) when a field can't go on the wire as it is: a name that is not an HTTP
  // token, or a value holding CR, LF or NUL (which would let it start a field of its own).
  // With `has_body`, a body without a Content-Type goes without one instead of with curl's
  // form type.
  bool build(const HTTP_Headers& headers, bool has_body);
  const curl_slist* get() const { return list_.get(); }

 private:
  bool append(const char* line);

  struct Free_List {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Free_List> list_;
};

/*
 * Runs curl_global_init once per process and keeps its result, so a failure is logged once and
 * returned to later callers too.
 */
#include "host/http/curl_global.h"

#include <curl/curl.h>

#include <mutex>

#include <ace/Log_Msg.h>

bool curl_global_ready() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] {
    result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
      ACE_ERROR((LM_ERROR, "Failed to initialise libcurl: %s\n", curl_easy_strerror(result)));
  });
  return result == CURLE_OK;
}

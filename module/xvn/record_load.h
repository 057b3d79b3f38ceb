// A record reader's one failure line. The extractors throw at the first required member a
// document lacks (or holds in another kind) and say which; the record that started the read
// catches that once and reports it in its own words, so that a bad element is logged where it
// is found and its list conversion only adds that the list failed.
#pragma once

#include <ace/Log_Msg.h>

#include <exception>
#include <type_traits>

namespace velmoraxvn {

// Runs `read`, which fills the record and returns nothing, or false for a failure it has
// reported itself (a list conversion of its own). An exception becomes the LM_ERROR line
// `failure_format`, whose one %s is the error's text, and false.
template <typename Read>
bool load_or_log(const char* failure_format, Read&& read) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Read&>>) {
      read();
      return true;
    } else {
      return read();
    }
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, failure_format, e.what()));
    return false;
  }
}

}  // namespace velmoraxvn

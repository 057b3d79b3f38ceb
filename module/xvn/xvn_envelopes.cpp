/*
 * Unpacks reply envelopes by extraction that throws when the payload is missing, so the client
 * calls both loads inside a try block.
 */
#include "module/xvn/xvn_envelopes.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/pointer_extractor.h"

namespace velmoraxvn {

void XVN_Find_Response::load(const json_spirit::Value& reply) {
  json_spirit::extract_or_throw(reply.get_obj())("data", data)("message", message,
                                                               json_spirit::FG_NOTHROW);
}

void XVN_List_Response::load(const json_spirit::Value& reply) {
  // After chroot the paths are relative, so "/data" here is the reply's "/data/data".
  json_spirit::pextract(reply).chroot("/data")("/next_page_num", next_page_num)(
      "/total_size", total_size)("/data", data, json_spirit::FG_THROW);
}

}  // namespace velmoraxvn

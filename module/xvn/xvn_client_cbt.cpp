// Change tracking: status, actions, and the walk over a disk's changed areas.

#include <ace/Log_Msg.h>

#include <cctype>
#include <string>

#include "module/json_spirit/object_inserter.h"
#include "module/xvn/xvn_cbt_status.h"
#include "module/xvn/xvn_changed_area.h"
#include "module/xvn/xvn_paths.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

namespace {

// The platform words a forgotten checkpoint in its error "message".
bool mentions_checkpoint(const json_spirit::Object& error_body) {
  // A body without a "message", or with one that is no text, counts as not mentioning it. Case is
  // folded before the search, so "Checkpoint_ID is unknown" matches too.
  auto it = error_body.find("message");
  if (it == error_body.end() || it->second.type() != json_spirit::str_type)
    return false;
  std::string text = it->second.get_str();
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("checkpoint_id") != std::string::npos;
}

}  // namespace

bool XVN_RESTful_Client::cbt_status(const std::string& server_id, XVN_CBT_Status& out) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/servers/%s/cbt/status", server_id) &&
         find_object(path, out);
}

// A failed query reads as INVALID for all three tests.
int XVN_RESTful_Client::cbt_status_or_invalid(const std::string& server_id) {
  XVN_CBT_Status s;
  s.status = XVN_CBT_Status::INVALID;
  // The result can be ignored: the status starts as INVALID and the reader changes it only when it
  // succeeds.
  cbt_status(server_id, s);
  return s.status;
}

bool XVN_RESTful_Client::is_cbt_invalid(const std::string& server_id) {
  return cbt_status_or_invalid(server_id) == XVN_CBT_Status::INVALID;
}

// False also when the query failed, so this is not the opposite of is_cbt_enable. Each of these
// tests sends its own query; two of them in a row may see different states.
bool XVN_RESTful_Client::is_cbt_disable(const std::string& server_id) {
  return cbt_status_or_invalid(server_id) == XVN_CBT_Status::DISABLED;
}

bool XVN_RESTful_Client::is_cbt_enable(const std::string& server_id) {
  return cbt_status_or_invalid(server_id) == XVN_CBT_Status::ENABLED;
}

// Uses the path that cbt_status reads, with PUT. The action is passed on unchecked and the content
// of the reply is not looked at.
bool XVN_RESTful_Client::cbt_action(const std::string& server_id, const std::string& action) {
  std::string path;
  if (!xvn_path(path, "/ovrin/20180725/servers/%s/cbt/status", server_id))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("server_id", server_id)("action", action);
  json_spirit::Value body(std::move(o)), reply;
  return put(path, &body, reply);
}

// Asks for one page after another, each starting where the last one ended, until the pages add up
// to `disk_size`. With a size of 100 and a start of 0, pages of 60 and 40 bytes bring `covered` to
// 60 and then 100, and the walk ends after two requests. A size of 0 sends none and succeeds. The
// areas are appended to `out` page by page, so after a false it may hold those of earlier pages
// and must not be taken as the full list.
bool XVN_RESTful_Client::cbt_changed_areas(const std::string& server_id,
                                           const XVN_Disk_Changed_Areas_Req& req,
                                           XVN_Disk_Changed_Area& out, bool& cbt_reset) {
  cbt_reset = false;
  std::string path;
  if (!xvn_path(path, "/ovrin/20180725/servers/%s/cbt/changed-areas", server_id))
    return false;
  Params query = {{"checkpoint_id", std::to_string(req.checkpoint_id)},
                  {"disk_id", req.disk_id},
                  {"snapshot_id", req.snapshot_id},
                  {"start_offset", std::to_string(req.start_offset)}};
  int64_t covered = 0;
  uint64_t offset = static_cast<uint64_t>(req.start_offset);
  while (covered < req.disk_size) {
    // Has to start as an object, since get_obj() is called on it before there is an answer. When
    // the query fails, the same object is searched for the platform's error message.
    json_spirit::Value reply{json_spirit::Object()};
    if (!find(path, &query, reply.get_obj())) {
      cbt_reset = mentions_checkpoint(reply.get_obj());
      return false;
    }
    XVN_Disk_Changed_Area page;
    if (!(page << reply))
      return false;
    // A page that covers nothing, or leads back, would leave the rest of the disk unread: an
    // incremental backup must never be silently incomplete.
    const uint64_t next = page.start_offset + page.length;
    // For example, a page 0+50 in answer to offset 50 gives `next` 50, which is no progress;
    // without this test the loop could repeat the same question forever.
    if (page.length == 0 || next <= offset) {
      ACE_ERROR((LM_ERROR, "Changed areas of disk %s did not advance past offset %Q.\n",
                 req.disk_id.c_str(), offset));
      return false;
    }
    covered += static_cast<int64_t>(page.length);
    offset = next;
    query["start_offset"] = std::to_string(next);
    out.changed_areas.insert(out.changed_areas.end(), page.changed_areas.begin(),
                             page.changed_areas.end());
  }
  return true;
}

}  // namespace velmoraxvn

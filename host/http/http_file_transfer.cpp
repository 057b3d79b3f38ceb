/*
 * Connects an HTTP_Session exchange to a local file, as a sink for downloads or a source for
 * uploads. Both directions check the session and open their file before anything is sent, and both
 * need perform() and then http_answer_ok() to succeed. A download has one more step, the commit of
 * its staged file.
 */
#include "host/http/http_file_transfer.h"

#include <unistd.h>

#include <ace/Log_Msg.h>

#include "host/http/http_body_sink.h"
#include "host/http/http_body_source.h"
#include "host/http/staged_file.h"

namespace {

// HTTP_Session_Factory::create gives an empty reference for a host it refuses, so both transfers
// test for one before dereferencing it.
bool has_session(const HTTP_Session_var& session, const HTTP_Request& request) {
  if (session)
    return true;
  ACE_ERROR((LM_ERROR, "HTTP file transfer for %s has no session.\n", request.uri().c_str()));
  return false;
}

}  // namespace

bool http_session_get_file(HTTP_Session_var session, HTTP_Request& request,
                           const std::string& local_path) {
  if (!has_session(session, request))
    return false;
  request.method(HTTP_METHOD_GET);
  Staged_File file;
  if (!file.create(local_path))
    return false;
  File_Body_Sink sink(file.fd(), file.path());
  HTTP_Response response;
  // The order of this chain matters: a 404 page may stream into the sink, but the status check
  // stops it before commit(). The -1 selects the session's own retry count.
  const bool stored = session->perform(request, nullptr, sink, response, -1) &&
                      http_answer_ok(*session, request, response) && file.commit();
  // An older file under the name would pass for this download's result.
  if (!stored)
    ::unlink(local_path.c_str());
  return stored;
}

bool http_session_post_file(HTTP_Session_var session, HTTP_Request& request,
                            const std::string& local_path, HTTP_Method method, bool chunked) {
  if (!has_session(session, request))
    return false;
  File_Body_Source source;
  if (!source.open(local_path))
    return false;
  request.method(method);
  if (chunked)
    request.chunked_transfer_encoding(true);
  if (!request.headers().get("Content-Type"))
    request.headers().set("Content-Type", "application/octet-stream");
  HTTP_Response response;
  String_Body_Sink sink(response.body);
  return session->perform(request, &source, sink, response, -1) &&
         http_answer_ok(*session, request, response);
}

/*
 * Writes a handler's answer to the HTTP response in the form its kind asks for, and returns the
 * text for the request's log line, which is empty unless the request was refused.
 */
#include "sim/xvn/xvn_envelope.h"

#include "sim/common/json_reply.h"
#include "sim/xvn/list_page.h"

std::string send_answer(Xvn_Answer answer, const httplib::Request& req, size_t default_page_size,
                        httplib::Response& res) {
  switch (answer.kind) {
    case Xvn_Answer::resource:
      send_json(res, answer.status,
                json_spirit::Object{{"data", std::move(answer.value)}, {"message", "success"}});
      return std::string();
    case Xvn_Answer::collection: {
      // The page is read only here, so a list that its handler answered with 200 can still end as
      // a 400.
      Page_Request page;
      std::string error;
      if (!read_page_request(req, default_page_size, page, error)) {
        send_message(res, 400, error);
        return error;
      }
      send_json(res, answer.status, list_page_envelope(std::move(answer.value.get_array()), page));
      return std::string();
    }
    case Xvn_Answer::plain:
      send_json(res, answer.status, answer.value);
      return std::string();
    case Xvn_Answer::bytes:
      res.status = answer.status;
      res.set_content(std::move(answer.message), "application/octet-stream");
      return std::string();
    case Xvn_Answer::refusal:
      send_message(res, answer.status, answer.message);
      return answer.message;
  }
  // Reached only with a kind outside the enumerators; without a default case, compilers can warn
  // about one left out.
  return std::string();
}

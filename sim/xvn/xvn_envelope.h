// Writing a handler's answer in the platform's envelopes.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "sim/xvn/xvn_answer.h"

// A resource as {"data": ..., "message": "success"}, a collection as the page the query
// asks for (400 when the paging parameters are malformed), a refusal as {"message": ...},
// a plain answer as it is, bytes as an octet stream. Gives back the message of a refusal (empty
// otherwise) for the request's log line.
std::string send_answer(Xvn_Answer answer, const httplib::Request& req, size_t default_page_size,
                        httplib::Response& res);

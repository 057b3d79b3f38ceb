#include "sim/common/request_path.h"

std::string raw_request_path(const httplib::Request& req) {
  return req.target.substr(0, req.target.find('?'));
}

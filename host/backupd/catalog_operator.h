// The agent's client of the backup server's catalog: commits backup sets and asks the
// catalog's named views.
//
// HTTP, with the agent's access key on every request:
//   POST /q7/r/catalog/<component>/sets          body: the set's JSON form (Backup_Set::store)
//   POST /q7/r/catalog/<component>/views/<view>  body: the query object; answer {"result": ...}
// A commit is idempotent by the set's uuid: the same set sent again is answered as stored,
// a different set under a uuid already used is refused (409). So a commit whose answer was
// lost on the way back can be sent again without doubling anything, and the operator does so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_api.h"
#include "host/json/value.h"

class Backup_Set;
class JSON_RESTful_Client;

class PELLAR_HOST_API RESTful_Catalog_Operator {
 public:
  // `retry_count`: how often an exchange that got no answer, or a server-side failure (5xx),
  // is tried again (negative: never); `retry_seconds`: the pause before each new try
  // (negative: none). A refusal (4xx) is final. A host that is no plain name or address, a
  // port 0 or an empty key leave the operator without a client: every call then fails.
  RESTful_Catalog_Operator(const std::string& host, uint16_t port, bool ssl,
                           std::string_view access_key, int retry_count, int retry_seconds);
  RESTful_Catalog_Operator(const RESTful_Catalog_Operator&) = delete;
  RESTful_Catalog_Operator& operator=(const RESTful_Catalog_Operator&) = delete;
  ~RESTful_Catalog_Operator();

  // Commits `set` to its component's catalog. With `retry` the retry settings apply (safe:
  // see above); without, one exchange is made. True once the server holds the set.
  bool commit(Backup_Set& set, bool retry);

  // Asks the view `view` of `component` with `query` and hands its answer to `result`. True
  // for a 2xx answer that holds a "result"; retried as above (a view changes nothing).
  bool view(const std::string& component, const std::string& view, const json_spirit::Object& query,
            json_spirit::Value& result);

 private:
  // One POST of `body` to `path`, tried again as the settings allow when `retry`. The
  // answer's body (the server's own explanation on a refusal) goes to `reply`.
  bool post(const std::string& path, const json_spirit::Value& body, bool retry,
            json_spirit::Value& reply);

  std::unique_ptr<JSON_RESTful_Client> client_;
  int retry_count_;
  int retry_seconds_;
};

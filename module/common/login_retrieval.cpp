/*
 * Asks the backup server for one stored login and makes the answer usable on this agent. A GET
 * request carries the login's id and the agent's own id in its query, the first row of the JSON
 * answer is read into the caller's record, and the secret key in that record is then decrypted in
 * place. Decryption has to come last, because it works on the encrypted secret the record reader
 * has just put there.
 */
#include "module/common/login_retrieval.h"

#include <ace/Log_Msg.h>

#include <iterator>
#include <optional>

#include "host/agent/host_id.h"
#include "host/agent/host_manager.h"
#include "host/agent/rsa_decoder.h"
#include "host/backupd/upstream_client.h"
#include "host/http/http_request.h"
#include "host/json/json_pointer.h"
#include "module/vorx/http_encode.h"

namespace velmoraxvn {

namespace {

// PKCS#1 v1.5, the padding the backup server encrypts the secret with.
constexpr int RSA_DECODE_MODE = 1;

std::string agent_uuid() {
  // Without a host id the request still goes out, with an empty "agent_uuid".
  const Host_ID* id = Host_ID::instance();
  return id ? id->to_string() : std::string();
}

}  // namespace

bool get_login_info(const std::string& id, Login_Info& login) {
  HTTP_Request req(HTTP_METHOD_GET, "/q7/r/velmora_xvn/host", false);
  std::string& query = req.query_string();
  using Builder = HTTP_Query_String_Builder_T<std::back_insert_iterator<std::string>>;
  // The temporary string from agent_uuid() lives until the end of this whole statement, so its
  // c_str() stays valid for the builder call.
  Builder(std::back_inserter(query), !query.empty())("uuid", id.c_str(), true, true, nullptr)(
      "agent_uuid", agent_uuid().c_str(), true, true, nullptr);

  json_spirit::Value answer;
  if (!Upstream_JSON_RESTful_Client::instance().get(req, answer)) {
    ACE_ERROR((LM_ERROR, "Failed to get VelmoraXVN login info.\n"));
    return false;
  }
  // Only the first row counts; further rows are ignored.
  std::optional<json_spirit::Value> row =
      json_spirit::JSON_Pointer("/rows/0", false, true).get<json_spirit::Value>(answer);
  if (!row) {
    ACE_ERROR((LM_ERROR, "Failed to parse VelmoraXVN login info.\n"));
    return false;
  }
  // A row that cannot be read is never decrypted. When decryption fails, `login` already holds the
  // fetched record with its secret still encrypted.
  return (login << *row) && decrypt_login_info(login);
}

bool decrypt_login_info(Login_Info& login) {
  const secure_string key = Host_Manager::instance()->rsa_prvkey();
  RSA_Decoder decoder(login.secret_key.data(), login.secret_key.size(), key.data(), key.size(),
                      true, RSA_DECODE_MODE);
  // An empty plain text counts as a failure too, so success implies a secret of at least one byte.
  if (!decoder.ok() || decoder.length() == 0) {
    ACE_ERROR((LM_ERROR, "Failed to decrypt VelmoraXVN login info.\n"));
    return false;
  }
  // Exactly the decoded bytes, zero bytes included.
  login.secret_key = secure_string(decoder.data(), decoder.length());
  return true;
}

}  // namespace velmoraxvn

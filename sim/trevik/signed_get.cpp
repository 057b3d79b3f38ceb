#include "sim/trevik/signed_get.h"

#include <curl/curl.h>

#include <memory>

#include "host/http/api_request.h"
#include "host/http/credentials.h"
#include "host/http/sigv4_signer.h"

namespace trevik_sim {

namespace {

// The scope the platform checks signatures against.
constexpr const char* SIGNING_REGION = "cn-south-1";
constexpr const char* SIGNING_SERVICE = "sdk-api";
// A disk-exports answer is a few hundred bytes per disk; anything this large is not one.
constexpr size_t MAX_ANSWER_BYTES = 4 << 20;

struct Curl_Easy_Free {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct Curl_Slist_Free {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  std::string& body = *static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (body.size() + bytes > MAX_ANSWER_BYTES)
    return 0;  // makes curl fail the transfer
  body.append(data, bytes);
  return bytes;
}

// An IPv6 address is bracketed in a URL and in the Host field alike.
std::string url_host(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string host_header(const Signed_Get& request) {
  return url_host(request.host) + ":" + std::to_string(request.port);
}

// The headers the signature covers, in the form curl sends them.
bool signed_headers(const Signed_Get& request, curl_slist*& out, std::string& problem) {
  cloud::API_Request_Base signed_request(HTTP_METHOD_GET, SIGNING_SERVICE);
  signed_request.request().uri(request.path, false);
  signed_request.request().headers().set("Host", host_header(request));
  // The keys were checked to be present, so neither call has a reason to fail (and log).
  cloud::aws::Common_V4_Signer signer;
  if (!signer.init(cloud::Credentials(request.access_key, *request.secret_key, nullptr, 0),
                   SIGNING_REGION, "2018-07-25", 900, false) ||
      !signer.sign_request(signed_request)) {
    problem = "the request could not be signed";
    return false;
  }
  for (const auto& [name, value] : signed_request.request().headers()) {
    const std::string field = name + ": " + value;
    curl_slist* grown = curl_slist_append(out, field.c_str());
    if (!grown) {
      problem = "out of memory";
      return false;
    }
    out = grown;
  }
  return true;
}

// Over https curl speaks nothing else, checks the chain against the CA file (or the system's
// store) and the name against the certificate; over http it speaks only http.
void set_scheme(CURL* c, const Platform_Scheme& scheme) {
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme.name());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme.name());
  if (!scheme.https)
    return;
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (scheme.ca_file.empty())
    return;
  // The named file stands instead of the system's store, not beside it.
  curl_easy_setopt(c, CURLOPT_CAINFO, scheme.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char*>(nullptr));
}

// What went wrong, said plainly for the failures of TLS.
std::string transfer_problem(CURLcode result, const char* error) {
  const std::string detail = *error ? error : curl_easy_strerror(result);
  switch (result) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the platform's TLS certificate is not trusted (" + detail + ")";
    case CURLE_SSL_CACERT_BADFILE:
      return "the CA file for the platform's certificate can't be used (" + detail + ")";
    case CURLE_SSL_CONNECT_ERROR:
      return "the TLS handshake with the platform failed (" + detail + ")";
    default:
      return detail;
  }
}

}  // namespace

QV_ERR signed_get(const Signed_Get& request, Http_Answer& answer, std::string& problem) {
  std::unique_ptr<CURL, Curl_Easy_Free> curl(curl_easy_init());
  if (!curl) {
    problem = "curl_easy_init failed";
    return QV_E_FAIL;
  }
  curl_slist* raw_headers = nullptr;
  const bool signed_ok = signed_headers(request, raw_headers, problem);
  std::unique_ptr<curl_slist, Curl_Slist_Free> headers(raw_headers);
  if (!signed_ok)
    return QV_E_FAIL;

  std::string url = std::string(request.scheme.name()) + "://" + url_host(request.host) + ":" +
                    std::to_string(request.port) + request.path;
  if (!request.query.empty())
    url += "?" + request.query;
  char error[CURL_ERROR_SIZE] = "";
  std::string body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // the kit runs inside other people's threads
  set_scheme(c, request.scheme);
  // The platform is addressed directly; a proxy from the environment would see the keys'
  // signatures and could answer for the platform.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout_s));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout_s));
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    problem = transfer_problem(result, error);
    return QV_E_NETWORK_ERROR;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(body);
  return QV_SUCCESS;
}

}  // namespace trevik_sim

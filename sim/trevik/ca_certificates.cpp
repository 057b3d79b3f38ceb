#include "sim/trevik/ca_certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace trevik_sim {

namespace {

struct Bio_Free {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509_Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Bio_Ptr = std::unique_ptr<BIO, Bio_Free>;

// The kit shares OpenSSL's error queue with its host process: leave it as it was found.
struct Error_Queue_Clear {
  ~Error_Queue_Clear() { ERR_clear_error(); }
};

bool fail(std::string& problem, const char* why) {
  problem = why;
  return false;
}

}  // namespace

bool describe_ca_certificates(const std::string& pem, std::string& text, std::string& problem) {
  Error_Queue_Clear clear_errors;
  Bio_Ptr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Bio_Ptr out(BIO_new(BIO_s_mem()));
  if (!in || !out)
    return fail(problem, "out of memory");
  int count = 0;
  for (;;) {
    std::unique_ptr<X509, X509_Free> cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!cert)
      break;
    if (X509_print_ex(out.get(), cert.get(), XN_FLAG_ONELINE, 0) != 1)
      return fail(problem, "a certificate can't be shown");
    ++count;
  }
  // The loop ends at the end of the text (no further start line) or at a broken certificate.
  const unsigned long last = ERR_peek_last_error();
  if (ERR_GET_LIB(last) != ERR_LIB_PEM || ERR_GET_REASON(last) != PEM_R_NO_START_LINE)
    return fail(problem, "the CA text holds a certificate that can't be read");
  if (count == 0)
    return fail(problem, "the CA text holds no PEM certificate");
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  text.assign(data, static_cast<size_t>(length));
  return true;
}

}  // namespace trevik_sim

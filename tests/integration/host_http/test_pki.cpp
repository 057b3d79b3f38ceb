/*
 * Makes the certificates with one shell script of openssl calls, run in a fresh directory under
 * /tmp. create() comes first, as the file paths and the log all lie in that directory, and the
 * destructor removes it.
 */
#include "tests/integration/host_http/test_pki.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

Test_PKI::~Test_PKI() {
  std::error_code ec;
  // Empty when create() made no directory. The error code keeps remove_all from throwing in a
  // destructor.
  if (!dir_.empty())
    std::filesystem::remove_all(dir_, ec);
}

bool Test_PKI::create() {
  char tmpl[] = "/tmp/pellar-pki-XXXXXX";
  if (!::mkdtemp(tmpl))
    return false;
  // Stored before the script runs, so a failed run is cleaned up too.
  dir_ = tmpl;
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "cd '" + dir_ +
      "' && exec >openssl.log 2>&1 && "
      "openssl req -x509 " +
      key +
      " -keyout ca.key -out ca.pem -days 2 "
      "-subj '/CN=Pellar Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl req " +
      key +
      " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n' "
      ">server.ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
      "-out server.pem -days 2 -extfile server.ext";
  return std::system(script.c_str()) == 0;
}

std::string Test_PKI::log() const {
  std::ifstream in(dir_ + "/openssl.log");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

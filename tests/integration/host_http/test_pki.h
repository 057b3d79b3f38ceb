// A throwaway certificate authority and a server certificate for 127.0.0.1, made with the
// openssl command in a temporary directory that goes away with the object.
#pragma once

#include <string>

class Test_PKI {
 public:
  Test_PKI() = default;
  Test_PKI(const Test_PKI&) = delete;
  Test_PKI& operator=(const Test_PKI&) = delete;
  ~Test_PKI();

  // False when a step failed; `log` then holds openssl's output.
  bool create();
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  std::string server_cert() const { return dir_ + "/server.pem"; }
  std::string server_key() const { return dir_ + "/server.key"; }
  std::string log() const;

 private:
  std::string dir_;
};

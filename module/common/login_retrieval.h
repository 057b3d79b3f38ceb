// The platform login a job or a web request names by id: fetched from the backup server,
// which keeps its secret key encrypted for this agent's RSA key, and decrypted here.
#pragma once

#include <string>

#include "module/xvn/login_info.h"

namespace velmoraxvn {

// Fetches the login record `id`, reads it into `login` and decrypts its secret key.
bool get_login_info(const std::string& id, Login_Info& login);

// Replaces the encrypted secret key by its plain text; on failure the secret is untouched.
bool decrypt_login_info(Login_Info& login);

}  // namespace velmoraxvn

/*
 * Makes the two kinds of id a backup set needs: random ones, and ones derived from a resource and
 * a machine. The derived id is a hash with no stored state, so equal inputs give equal ids in any
 * process. Both paths build 16 raw bytes first and format them as text last.
 */
#include "host/backupd/backup_set_ids.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <ace/Log_Msg.h>

#include "host/base/uuid.h"

namespace {

// RFC 4122 section 4.3: SHA-1 over the namespace's 16 bytes and the name, the first 16 bytes
// of the digest with the version (5) and the variant (10xx) set.
bool name_based_uuid(const unsigned char name_space[16], const std::string& name,
                     unsigned char out[16]) {
  // The unique_ptr frees the context on every return path, including when a digest step fails.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The order of the updates is part of the id: namespace bytes first, then the name. Changing it,
  // or the form of either input, would give known machines new ids and cut them off from their
  // earlier sets.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), name_space, 16) != 1 ||
      EVP_DigestUpdate(ctx.get(), name.data(), name.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length < 16)
    return false;
  std::copy(digest, digest + 16, out);
  // Keeps the low four bits and puts the version in the high four: 0xa7 becomes 0x57.
  out[6] = static_cast<unsigned char>((out[6] & 0x0f) | 0x50);
  // Keeps the low six bits and sets the top two to 10: 0xe1 becomes 0xa1.
  out[8] = static_cast<unsigned char>((out[8] & 0x3f) | 0x80);
  return true;
}

}  // namespace

void uuid_string(std::string& out, bool upper_case) {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  out = uuid_binary_to_string(bin);
  if (upper_case)
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

bool compute_minor_resource_id(const std::string& resource_uuid, const std::string& machine_id,
                               std::string& out) {
  unsigned char name_space[16];
  if (!uuid_string_to_binary(resource_uuid, name_space)) {
    ACE_ERROR(
        (LM_ERROR, "The resource id (%s) of a backup set is no uuid.\n", resource_uuid.c_str()));
    return false;
  }
  // An empty name would still hash to a well-formed uuid, and all sets without a machine would
  // then share one id within the resource.
  if (machine_id.empty()) {
    ACE_ERROR(
        (LM_ERROR, "A backup set of resource (%s) names no machine.\n", resource_uuid.c_str()));
    return false;
  }
  unsigned char id[16];
  if (!name_based_uuid(name_space, machine_id, id)) {
    ACE_ERROR(
        (LM_ERROR, "Failed to compute the name-based uuid of machine (%s).\n", machine_id.c_str()));
    return false;
  }
  out = uuid_binary_to_string(id);
  return true;
}

// Reading members of an Object by key. The plain forms never throw; the
// *_or_throw forms report a missing or ill-kinded member by its key and the
// kind wanted, never by its value, which may be a secret.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/secure_memory.h"
#include "host/host_api.h"
#include "host/json/value.h"

namespace json_spirit {

// True and a copy when the key holds that kind and its number fits `out`;
// otherwise false and `out` unchanged.
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, std::string& out);
// Accepts a plain text as well as a secure one.
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, secure_string& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, bool& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, int& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, long& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, long long& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, unsigned& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, unsigned long& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, unsigned long long& out);
// Accepts an integer too.
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, double& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, Value& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, Object& out);
PELLAR_HOST_API bool object_get(const Object& obj, const std::string& key, Array& out);

// A time stamp in seconds since the epoch, stored as an integer.
PELLAR_HOST_API bool object_get_time_t(const Object& obj, const std::string& key, int64_t& out);

// The stored member's address, or null when missing or of another kind.
PELLAR_HOST_API const std::string* object_get_str(const Object& obj, const std::string& key);
PELLAR_HOST_API std::string* object_get_str(Object& obj, const std::string& key);
PELLAR_HOST_API const Array* object_get_array(const Object& obj, const std::string& key);
PELLAR_HOST_API Array* object_get_array(Object& obj, const std::string& key);
PELLAR_HOST_API const Object* object_get_object(const Object& obj, const std::string& key);
PELLAR_HOST_API Object* object_get_object(Object& obj, const std::string& key);
PELLAR_HOST_API const Value* object_get_value(const Object& obj, const std::string& key);
PELLAR_HOST_API Value* object_get_value(Object& obj, const std::string& key);

// Throw std::runtime_error such as `key "name" is missing`,
// `key "name" is not a string` or `key "size" is out of range for uint64`.
PELLAR_HOST_API const std::string& object_get_str_or_throw(const Object& obj,
                                                           const std::string& key);
PELLAR_HOST_API bool object_get_bool_or_throw(const Object& obj, const std::string& key);
PELLAR_HOST_API const Array& object_get_array_or_throw(const Object& obj, const std::string& key);
PELLAR_HOST_API const Object& object_get_object_or_throw(const Object& obj, const std::string& key);
PELLAR_HOST_API const Value& object_get_value_or_throw(const Object& obj, const std::string& key);
PELLAR_HOST_API int64_t object_get_int64_or_throw(const Object& obj, const std::string& key);
PELLAR_HOST_API uint64_t object_get_uint64_or_throw(const Object& obj, const std::string& key);

}  // namespace json_spirit

// Small pieces of the saved state that several records share.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/json/value.h"

json_spirit::Array texts_to_state(const std::vector<std::string>& texts);
// Throws std::runtime_error when an element is not a text.
std::vector<std::string> texts_from_state(const json_spirit::Array& array);

json_spirit::Array numbers_to_state(const std::set<long long>& numbers);
std::set<long long> numbers_from_state(const json_spirit::Array& array);

// {"TPM": "tpm", ...} and back.
json_spirit::Object names_to_state(const std::map<std::string, std::string>& names);
std::map<std::string, std::string> names_from_state(const json_spirit::Object& obj);

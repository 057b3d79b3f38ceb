/*
 * Converts lists of texts, sets of numbers and maps of texts to JSON and back, element by element.
 * The readers use json_spirit's typed getters, which throw on a value of another type, so one
 * wrong element ends the whole conversion instead of being skipped.
 */
#include "sim/xvn/state_record.h"

json_spirit::Array texts_to_state(const std::vector<std::string>& texts) {
  return json_spirit::Array(texts.begin(), texts.end());
}

std::vector<std::string> texts_from_state(const json_spirit::Array& array) {
  std::vector<std::string> out;
  for (const json_spirit::Value& v : array)
    out.push_back(v.get_str());
  return out;
}

json_spirit::Array numbers_to_state(const std::set<long long>& numbers) {
  return json_spirit::Array(numbers.begin(), numbers.end());
}

// The set sorts and drops duplicates: [7, 3, 7] is read as 3 and 7.
std::set<long long> numbers_from_state(const json_spirit::Array& array) {
  std::set<long long> out;
  for (const json_spirit::Value& v : array)
    out.insert(v.get_int64());
  return out;
}

json_spirit::Object names_to_state(const std::map<std::string, std::string>& names) {
  json_spirit::Object out;
  for (const auto& [key, name] : names)
    out.emplace(key, name);
  return out;
}

std::map<std::string, std::string> names_from_state(const json_spirit::Object& obj) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : obj)
    out.emplace(key, value.get_str());
  return out;
}

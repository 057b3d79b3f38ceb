// Conversions between a JSON array and a container of records, all or nothing.
#pragma once

#include <ace/Log_Msg.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn {

// Reads every object element of `array` (other elements are skipped) into a record and
// appends them to `out`; on any failure `out` keeps its previous content.
template <typename Record, typename Container>
bool json_array_to_objects(const json_spirit::Array& array, Container& out) {
  try {
    std::vector<Record> read;
    read.reserve(array.size());
    for (const json_spirit::Value& element : array) {
      if (element.type() != json_spirit::obj_type)
        continue;
      Record record;
      if (!(record << element))
        throw std::invalid_argument("invalid json.");
      read.push_back(std::move(record));
    }
    for (Record& record : read)
      out.insert(out.end(), std::move(record));
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to convert json to object (%s).\n", e.what()));
    return false;
  }
}

// Stores every record of `records` and appends the values to `out`; on any failure `out`
// keeps its previous content.
template <typename Record, typename Container>
bool objects_to_json_array(const Container& records, json_spirit::Array& out) {
  try {
    json_spirit::Array written;
    written.reserve(records.size());
    for (const Record& record : records) {
      json_spirit::Value v;
      if (!(record >> v))
        throw std::invalid_argument("invalid object.");
      written.push_back(std::move(v));
    }
    out.reserve(out.size() + written.size());
    for (json_spirit::Value& v : written)
      out.push_back(std::move(v));
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to convert object to json (%s).\n", e.what()));
    return false;
  }
}

}  // namespace velmoraxvn

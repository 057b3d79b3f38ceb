/*
 * Parses the command line through a table that maps each option name to the string it fills, so
 * shared and extra options take the same path. Values are stored as they are read, and the checks
 * that span several options run after the loop. A failed parse can therefore leave `out` and the
 * extra values partly filled.
 */
#include "sim/common/sim_options.h"

#include <cstring>

namespace {

// The shared options and the extra ones, looked up alike.
struct Option_Slot {
  const char* name;
  std::string* value;
};

// The slots point into `out`, `listen_text` and the extra options' strings, so these must outlive
// the returned vector.
std::vector<Option_Slot> all_slots(Sim_Options& out, std::string& listen_text,
                                   const std::vector<Sim_Extra_Option>& extra) {
  std::vector<Option_Slot> slots = {{"--listen", &listen_text},
                                    {"--port-file", &out.port_file},
                                    {"--state", &out.state_dir},
                                    {"--tls-cert", &out.tls_cert},
                                    {"--tls-key", &out.tls_key}};
  for (const Sim_Extra_Option& o : extra)
    slots.push_back({o.name, o.value});
  return slots;
}

std::string* find_slot(const std::vector<Option_Slot>& slots, const char* name) {
  // The first match wins: an extra option named like a shared one would never be filled.
  for (const Option_Slot& s : slots)
    if (std::strcmp(s.name, name) == 0)
      return s.value;
  return nullptr;
}

bool check_required(const std::vector<Sim_Extra_Option>& extra, std::string& error) {
  for (const Sim_Extra_Option& o : extra) {
    // An option given with an empty value counts as left out.
    if (o.required && o.value->empty()) {
      error = std::string(o.name) + " is required";
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_sim_options(int argc, char** argv, const std::vector<Sim_Extra_Option>& extra,
                       Sim_Options& out, std::string& error) {
  std::string listen_text;
  const std::vector<Option_Slot> slots = all_slots(out, listen_text, extra);
  for (int i = 1; i < argc; ++i) {
    std::string* slot = find_slot(slots, argv[i]);
    if (!slot) {
      error = std::string("unknown option ") + argv[i];
      return false;
    }
    if (i + 1 >= argc) {
      error = std::string(argv[i]) + " needs a value";
      return false;
    }
    *slot = argv[++i];
  }
  if (!listen_text.empty() && !parse_listen_address(listen_text, out.listen, error))
    return false;
  if (out.tls_cert.empty() != out.tls_key.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  return check_required(extra, error);
}

std::string sim_usage(const char* program, const std::vector<Sim_Extra_Option>& extra) {
  std::string text = std::string("usage: ") + program +
                     " [--listen 127.0.0.1:PORT] [--port-file FILE] [--state DIR]"
                     " [--tls-cert FILE --tls-key FILE]";
  // A required option reads " --data DIR", an optional one " [--data DIR]".
  for (const Sim_Extra_Option& o : extra)
    text += std::string(o.required ? " " : " [") + o.name + " " + o.help + (o.required ? "" : "]");
  return text;
}

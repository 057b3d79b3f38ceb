#include "module/job/opts_src.h"

#include "host/json/json_dump.h"

namespace velmoraxvn {

Opts_Src_Base::~Opts_Src_Base() = default;

// The options form reports success whatever the writer did; the host checks the generator.
int Backup_Options::generate(yajl_gen gen) {
  yajl_gen_value(gen, value_);
  return 0;
}

int Restore_Options::generate(yajl_gen gen) {
  yajl_gen_value(gen, value_);
  return 0;
}

void Backup_Source::generate(yajl_gen gen) const {
  yajl_gen_value(gen, value_);
}

void Restore_Source::generate(yajl_gen gen) const {
  yajl_gen_value(gen, value_);
}

}  // namespace velmoraxvn

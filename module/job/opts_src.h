// Holders of a job's options and source documents.
//
// The module doesn't interpret the documents while the definition is read; it keeps each
// one as a JSON value, writes it back unchanged, and the executors read its members later.
#pragma once

#include <yajl/yajl_gen.h>

#include "host/job/job_documents.h"
#include "host/json/value.h"

namespace velmoraxvn {

class Opts_Src_Base {
 public:
  virtual ~Opts_Src_Base();
  json_spirit::Value& value() { return value_; }
  const json_spirit::Value& value() const { return value_; }

 protected:
  json_spirit::Value value_;
};

class Backup_Options : public Job_Options, public Opts_Src_Base {
 public:
  int generate(yajl_gen gen) override;
};

class Restore_Options : public Job_Options, public Opts_Src_Base {
 public:
  int generate(yajl_gen gen) override;
};

class Backup_Source : public Job_Source, public Opts_Src_Base {
 public:
  void generate(yajl_gen gen) const override;
};

class Restore_Source : public Job_Source, public Opts_Src_Base {
 public:
  void generate(yajl_gen gen) const override;
};

}  // namespace velmoraxvn

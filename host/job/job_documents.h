// The two documents of a job definition that a plug-in module parses and writes back.
#pragma once

#include <memory>
#include <string>

#include <yajl/yajl_gen.h>

#include "host/host_api.h"

// The options document of a job. A module derives its own holder and writes it back.
class PELLAR_HOST_API Job_Options {
 public:
  virtual ~Job_Options();
  virtual int generate(yajl_gen gen);
};

// The source document of a job: what it protects, with the id and name the framework shows.
class PELLAR_HOST_API Job_Source {
 public:
  virtual ~Job_Source();
  virtual void generate(yajl_gen gen) const;

  const std::string& id() const { return id_; }
  void id(std::string v) { id_ = std::move(v); }
  const std::string& name() const { return name_; }
  void name(std::string v) { name_ = std::move(v); }

 private:
  std::string id_;
  std::string name_;
};

// What a module's document parser gives the framework once the events are fed: the parsed
// holder as the framework's record, shared with the parser's own reference to it. The
// framework finds this interface on the parser it was handed (dynamic_cast).
class PELLAR_HOST_API Job_Document_Provider {
 public:
  virtual ~Job_Document_Provider();
  virtual std::shared_ptr<Job_Options> job_options();
  virtual std::shared_ptr<Job_Source> job_source();
};

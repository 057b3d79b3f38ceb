// The job definition reader over any JSON text, with the module's options and source parsers
// (backup or restore, as the definition's type says), as pellar-job reads a definition file.
// The documents it keeps are written back as the job's records write them.

#include <yajl/yajl_gen.h>

#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "host/job/job_definition.h"
#include "host/job/job_definition_reader.h"
#include "module/job/job_parsers.h"
#include "module/job/opts_src.h"

namespace {

template <typename Parser>
using Parser_Creator = Object_Creator_Impl_T<Object_Creator_T<YAJL_Handler>, Parser>;

struct Module_Creators {
  Parser_Creator<Job_JSON_Parser<velmoraxvn::Backup_Options>> backup_options;
  Parser_Creator<Job_Source_Parser<velmoraxvn::Backup_Source>> backup_source;
  Parser_Creator<Job_JSON_Parser<velmoraxvn::Restore_Options>> restore_options;
  Parser_Creator<Job_Source_Parser<velmoraxvn::Restore_Source>> restore_source;
};

// Writes what the definition kept of its documents.
void write_documents(const Job_Definition& def) {
  std::unique_ptr<yajl_gen_t, decltype(&yajl_gen_free)> gen(yajl_gen_alloc(nullptr),
                                                            &yajl_gen_free);
  if (!gen)
    return;
  if (Job_Options* options = def.options())
    (void)options->generate(gen.get());
  yajl_gen_reset(gen.get(), nullptr);
  if (const Job_Source* source = def.source())
    source->generate(gen.get());
}

}  // namespace

void fuzz::check_document(const json_spirit::Value& doc) {
  static Module_Creators creators;
  const bool backup = job_definition_type_of(doc) == JOB_DEFINITION_BACKUP;
  const Job_Document_Creators chosen =
      backup ? Job_Document_Creators{&creators.backup_options, &creators.backup_source}
             : Job_Document_Creators{&creators.restore_options, &creators.restore_source};
  Job_Definition def;
  std::string error;
  if (!read_job_definition(doc, chosen, def, &error)) {
    if (error.empty())
      fuzz::fail("a refused definition has no reason");
    return;
  }
  write_documents(def);
}

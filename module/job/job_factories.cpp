// The exported factories of the job side: the job creator and the four document parser
// creators.

#include "host/job/job_creator.h"
#include "module/job/backup_executor.h"
#include "module/job/default_job.h"
#include "module/job/default_job_creator.h"
#include "module/job/job_parsers.h"
#include "module/job/opts_src.h"
#include "module/job/restore_executor.h"
#include "module/vorx/plugin_factory.h"

// These four names alias one and the same type, so the compiler can't tell the parser creators
// apart by them. What differs is the implementation aliases below, which fix the parser each
// creator builds.
typedef Object_Creator_T<YAJL_Handler> VelmoraXVN_Backup_Options_Parser_Creator;
typedef Object_Creator_T<YAJL_Handler> VelmoraXVN_Backup_Source_Parser_Creator;
typedef Object_Creator_T<YAJL_Handler> VelmoraXVN_Restore_Options_Parser_Creator;
typedef Object_Creator_T<YAJL_Handler> VelmoraXVN_Restore_Source_Parser_Creator;

namespace {

using VelmoraXVN_Job_Creator =
    Default_Job_Creator_T<Controllable_Job_T<velmoraxvn::Backup_Executor>,
                          Controllable_Job_T<velmoraxvn::Restore_Executor>>;

// Deriving from the type the four typedefs name lets each implementation be returned as its
// interface. Options use Job_JSON_Parser, while sources use Job_Source_Parser, which also copies
// the top-level "id" and "name" into the framework's record.
template <typename Parser>
using Parser_Creator = Object_Creator_Impl_T<Object_Creator_T<YAJL_Handler>, Parser>;

using Backup_Options_Parser_Creator = Parser_Creator<Job_JSON_Parser<velmoraxvn::Backup_Options>>;
using Backup_Source_Parser_Creator = Parser_Creator<Job_Source_Parser<velmoraxvn::Backup_Source>>;
using Restore_Options_Parser_Creator = Parser_Creator<Job_JSON_Parser<velmoraxvn::Restore_Options>>;
using Restore_Source_Parser_Creator = Parser_Creator<Job_Source_Parser<velmoraxvn::Restore_Source>>;

}  // namespace

// The job creator is passed with gobble_plugin_object and the four parser creators with
// gobble_plugin_creator. Each parser line pairs a typedef with its own implementation; as the
// typedefs are one type, swapping two implementations would still compile but build the wrong
// document.
VORX_PLUGIN_FACTORY(VelmoraXVN_Job_Creator, VelmoraXVN_Job_Creator, Job_Creator,
                    gobble_plugin_object)
VORX_PLUGIN_FACTORY(VelmoraXVN_Backup_Options_Parser_Creator, Backup_Options_Parser_Creator,
                    VelmoraXVN_Backup_Options_Parser_Creator, gobble_plugin_creator)
VORX_PLUGIN_FACTORY(VelmoraXVN_Backup_Source_Parser_Creator, Backup_Source_Parser_Creator,
                    VelmoraXVN_Backup_Source_Parser_Creator, gobble_plugin_creator)
VORX_PLUGIN_FACTORY(VelmoraXVN_Restore_Options_Parser_Creator, Restore_Options_Parser_Creator,
                    VelmoraXVN_Restore_Options_Parser_Creator, gobble_plugin_creator)
VORX_PLUGIN_FACTORY(VelmoraXVN_Restore_Source_Parser_Creator, Restore_Source_Parser_Creator,
                    VelmoraXVN_Restore_Source_Parser_Creator, gobble_plugin_creator)

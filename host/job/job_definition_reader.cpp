/*
 * Fills a `Job_Definition` from a JSON value, stopping at the first fault. The helpers return
 * false with a reason in `*error`, so steps chain with `&&` and the first failing one decides the
 * message. The id and type are read first, then the plain fields, then the nested members, and
 * last the options and source documents, which go through the module's parsers. Setters run as
 * members are read, so a failed read can leave `def` partly filled. `error` may be null, in which
 * case no reason is written.
 */
#include "host/job/job_definition_reader.h"

#include <memory>

#include "host/base/product_paths.h"
#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "host/json/yajl_handler.h"

#include <functional>

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

namespace {

// Reads optional member `key` into `out`; a member of the wrong kind is an error.
template <typename T>
bool optional_member(const Object& o, const char* key, T& out, std::string* error) {
  // Absent and null both succeed and leave `out` as the caller set it, so defaults belong in `out`
  // before the call.
  const Value* v = json_spirit::object_get_value(o, key);
  if (!v || v->is_null() || json_spirit::object_get(o, key, out))
    return true;
  if (error)
    *error = std::string("member \"") + key + "\" has the wrong kind or range";
  return false;
}

template <typename T, typename Setter>
bool optional_field(const Object& o, const char* key, Setter set, std::string* error) {
  T value{};
  if (!optional_member(o, key, value, error))
    return false;
  // The setter runs whenever the key is present, even when its value is null: "count": null sets
  // the retry count to 0, while leaving "count" out keeps what the definition already holds.
  if (json_spirit::object_get_value(o, key))
    set(std::move(value));
  return true;
}

// A member inside `parent` is named with its parent, so that "target"."id" is not taken for
// the definition's own "id".
bool within(const char* parent, bool ok, std::string* error) {
  // `ok` was evaluated before this body runs, so `*error` already holds the inner reason. A bad id
  // in the target thus reads: member "target": member "id" has the wrong kind or range.
  if (!ok && error)
    *error = std::string("member \"") + parent + "\": " + *error;
  return ok;
}

// False with the reason when `key` is present (not null) but holds another kind than `kind`.
bool check_kind(const Object& o, const char* key, json_spirit::Value_type kind,
                std::string* error) {
  // Callers run this before fetching the object or array, because they treat a null pointer from
  // that fetch as nothing to read; a member of the wrong kind must be reported here first.
  const Value* v = json_spirit::object_get_value(o, key);
  if (!v || v->is_null() || v->type() == kind)
    return true;
  // The wording covers two kinds only; checking for another kind needs a new text here.
  if (error)
    *error = std::string("member \"") + key + "\" is not " +
             (kind == json_spirit::obj_type ? "an object" : "an array");
  return false;
}

// Runs one document through a parser the module made, and takes the holder it built.
bool parse_document(Object_Creator_T<YAJL_Handler>* creator, const Value& doc, const char* key,
                    Job_Document_Provider*& provider_out,
                    std::unique_ptr<YAJL_Handler, std::function<void(YAJL_Handler*)>>& keep,
                    std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error)
      *error = std::string("member \"") + key + "\": " + why;
    return false;
  };
  if (!creator)
    return fail("no parser for this job type");
  if (doc.type() != json_spirit::obj_type)
    return fail("is not an object");
  YAJL_Handler* handler = creator->create();
  if (!handler)
    return fail("the module could not make a parser");
  // From here `keep` owns the parser, so the failures below also hand it back to the creator that
  // made it. The creator must outlive `keep`.
  keep = {handler, [creator](YAJL_Handler* h) { creator->destroy(h); }};
  // The module's parser takes events, not a `Value`, so the document is written out as text again
  // and fed to it.
  json_spirit::JSON_Dump text(doc);
  std::string why;
  if (!text.ok() || yajl_feed(*handler, text.str(), &why) != 0)
    return fail(why);
  // The provider is another interface of the same parser object, so the pointer is valid only
  // while `keep` holds the parser.
  provider_out = dynamic_cast<Job_Document_Provider*>(handler);
  if (!provider_out)
    return fail("the module's parser gives no document");
  return true;
}

bool read_documents(const Object& o, const Job_Document_Creators& creators, Job_Definition& def,
                    std::string* error) {
  using Keep = std::unique_ptr<YAJL_Handler, std::function<void(YAJL_Handler*)>>;
  const Value* options = json_spirit::object_get_value(o, "options");
  const Value* source = json_spirit::object_get_value(o, "source");
  if (!options || !source) {
    if (error)
      *error = "member \"options\" and \"source\" are required";
    return false;
  }
  // Both parsers stay alive until this function returns, which covers the calls through
  // `provider`; the records themselves live on through their shared pointers.
  Keep keep_options, keep_source;
  Job_Document_Provider* provider = nullptr;
  if (!parse_document(creators.options, *options, "options", provider, keep_options, error))
    return false;
  // Taken before the source is parsed, because the next `parse_document` call overwrites
  // `provider`.
  auto parsed_options = provider->job_options();
  if (!parse_document(creators.source, *source, "source", provider, keep_source, error))
    return false;
  auto parsed_source = provider->job_source();
  // A provider that does not override the matching method returns an empty pointer and ends up
  // here. Neither document is stored unless both exist.
  if (!parsed_options || !parsed_source) {
    if (error)
      *error = "the module's parsers gave no options or source record";
    return false;
  }
  def.options(std::move(parsed_options));
  def.source(std::move(parsed_source));
  return true;
}

bool read_target(const Object& o, Job_Definition& def, std::string* error) {
  const Value* t = json_spirit::object_get_value(o, "target");
  if (!t)
    return true;
  // Unlike "retry" or "schedules", an explicit null is refused here; only leaving "target" out
  // keeps the default.
  if (t->type() != json_spirit::obj_type) {
    if (error)
      *error = "member \"target\" is not an object";
    return false;
  }
  const Object& to = t->get_obj();
  Job_Target& target = def.target();
  // Members go straight into the definition's target, so a bad "device_id" fails after the id and
  // name have been set.
  return within("target",
                optional_field<std::string>(
                    to, "id", [&](auto v) { target.id(v); }, error) &&
                    optional_field<std::string>(
                        to, "name", [&](auto v) { target.name(v); }, error) &&
                    optional_field<std::string>(
                        to, "device_id", [&](auto v) { target.device_id(v); }, error) &&
                    optional_field<secure_string>(
                        to, "password", [&](auto v) { target.password(v); }, error),
                error);
}

bool read_schedules(const Object& o, Job_Definition& def, std::string* error) {
  if (!check_kind(o, "schedules", json_spirit::array_type, error))
    return false;
  const Array* schedules = json_spirit::object_get_array(o, "schedules");
  if (!schedules)
    return true;
  // Collected aside and stored at once: if the third entry is bad, the definition keeps its
  // earlier list. An empty array replaces that list with an empty one.
  Job_Definition::Schedules out;
  for (const Value& s : *schedules) {
    int type = 0;
    if (s.type() != json_spirit::obj_type || !json_spirit::object_get(s.get_obj(), "type", type)) {
      if (error)
        *error = "member \"schedules\": each schedule needs an integer \"type\"";
      return false;
    }
    out.push_back(std::make_shared<Job_Schedule>(type));
  }
  def.schedules(std::move(out));
  return true;
}

bool read_retry(const Object& o, Job_Definition& def, std::string* error) {
  if (!check_kind(o, "retry", json_spirit::obj_type, error))
    return false;
  const Object* r = json_spirit::object_get_object(o, "retry");
  if (!r)
    return true;
  return within(
      "retry",
      optional_field<int>(
          *r, "count", [&](int v) { def.retry_count(v); }, error) &&
          optional_field<int>(
              *r, "interval", [&](int v) { def.retry_interval(v); }, error) &&
          optional_field<unsigned long>(
              *r, "max_seconds", [&](unsigned long v) { def.max_seconds_retry(v); }, error),
      error);
}

bool read_rate_limits(const Object& o, Job_Definition& def, std::string* error) {
  if (!check_kind(o, "rate_limits", json_spirit::obj_type, error))
    return false;
  const Object* r = json_spirit::object_get_object(o, "rate_limits");
  if (!r)
    return true;
  // Read into a local copy, so a bad second limit leaves the definition's limits unchanged. A
  // missing or null limit keeps the `Rate_Limits` default.
  Rate_Limits limits;
  if (!within(
          "rate_limits",
          optional_member(*r, "read_bytes_per_second", limits.read_bytes_per_second, error) &&
              optional_member(*r, "write_bytes_per_second", limits.write_bytes_per_second, error),
          error))
    return false;
  def.rate_limits(limits);
  return true;
}

bool read_subtype(const Object& o, Job_Definition& def, std::string* error) {
  const Value* v = json_spirit::object_get_value(o, "subtype");
  if (!v)
    return true;
  int number = 0;
  // Text must map to a known subtype. A number is accepted only if it has a non-empty name, which
  // is checked before the cast to the enum.
  if (v->type() == json_spirit::str_type) {
    Job_Definition_Subtype s = job_def_subtype_from_string(v->get_str());
    if (s != JOB_DEFINITION_SUBTYPE_NONE) {
      def.subtype(s);
      return true;
    }
  } else if (json_spirit::object_get(o, "subtype", number) &&
             !job_def_subtype_to_string(number).empty()) {
    def.subtype(static_cast<Job_Definition_Subtype>(number));
    return true;
  }
  if (error)
    *error = "member \"subtype\" is not one of full, incremental, cumulative, disk, vm";
  return false;
}

}  // namespace

Job_Definition_Type job_definition_type_of(const Value& doc) {
  if (doc.type() != json_spirit::obj_type)
    return JOB_DEFINITION_NONE;
  const Object& o = doc.get_obj();
  // A text "type" is decided here alone; an unknown word gives NONE and never reaches the number
  // check.
  if (const std::string* text = json_spirit::object_get_str(o, "type")) {
    if (*text == "backup")
      return JOB_DEFINITION_BACKUP;
    if (*text == "restore")
      return JOB_DEFINITION_RESTORE;
    return JOB_DEFINITION_NONE;
  }
  int number = 0;
  // Both bounds are included, so a type added to the enum outside this range would be rejected
  // until the check is widened.
  if (json_spirit::object_get(o, "type", number) && number >= JOB_DEFINITION_BACKUP &&
      number <= JOB_DEFINITION_STORAGE)
    return static_cast<Job_Definition_Type>(number);
  return JOB_DEFINITION_NONE;
}

bool read_job_definition(const Value& doc, const Job_Document_Creators& creators,
                         Job_Definition& def, std::string* error) {
  if (doc.type() != json_spirit::obj_type) {
    if (error)
      *error = "the definition is not a JSON object";
    return false;
  }
  const Object& o = doc.get_obj();
  const std::string* id = json_spirit::object_get_str(o, "id");
  // The id must be a single path component because it has to serve as a file name.
  if (!id || !is_single_path_component(*id)) {
    if (error)
      *error = "member \"id\" is required: a text usable as a file name";
    return false;
  }
  def.id(*id);
  Job_Definition_Type type = job_definition_type_of(doc);
  if (type == JOB_DEFINITION_NONE) {
    if (error)
      *error = "member \"type\" must be \"backup\", \"restore\" or a type number";
    return false;
  }
  def.type(type);

  // `uid`, `name` and the others are overloaded as getter and setter; the parameter type of `set`
  // is what selects the setter when their address is passed.
  auto text = [&](const char* key, void (Job_Definition::*set)(std::string)) {
    return optional_field<std::string>(
        o, key, [&](std::string v) { (def.*set)(std::move(v)); }, error);
  };
  auto flag = [&](const char* key, void (Job_Definition::*set)(bool)) {
    return optional_field<bool>(
        o, key, [&](bool v) { (def.*set)(v); }, error);
  };
  // The documents come last, so the module's parsers run only once the framework's own members
  // have been accepted.
  return text("uid", &Job_Definition::uid) && text("name", &Job_Definition::name) &&
         text("host_id", &Job_Definition::host_id) && text("agent", &Job_Definition::agent) &&
         text("precondition", &Job_Definition::precondition) &&
         text("pre_action", &Job_Definition::pre_action) &&
         text("post_action", &Job_Definition::post_action) &&
         flag("ignore_pre_action_failure", &Job_Definition::ignore_pre_action_failure) &&
         flag("ignore_post_action_failure", &Job_Definition::ignore_post_action_failure) &&
         flag("run_post_action_always", &Job_Definition::run_post_action_always) &&
         flag("server_side_dedup", &Job_Definition::server_side_dedup) &&
         optional_field<long>(
             o, "revision", [&](long v) { def.job_revision(v); }, error) &&
         optional_field<unsigned long>(
             o, "resumption_buffer_size", [&](unsigned long v) { def.resumption_buffer_size(v); },
             error) &&
         optional_field<secure_string>(
             o, "backup_protection_password",
             [&](secure_string v) { def.backup_protection_password(v); }, error) &&
         read_subtype(o, def, error) && read_retry(o, def, error) &&
         read_rate_limits(o, def, error) && read_schedules(o, def, error) &&
         read_target(o, def, error) && read_documents(o, creators, def, error);
}

// Event handlers that build a job's options or source document for the definition reader.
#pragma once

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "host/job/job_documents.h"
#include "host/json/json_parser.h"
#include "host/json/yajl_handler.h"

// A parser whose result is a holder of type T. It also hands the framework the holder as
// the framework's own document record, sharing the holder's reference count.
template <typename T>
class YAJL_Parser : public YAJL_Handler, public Job_Document_Provider {
 public:
  typedef ACE_Refcounted_Auto_Ptr<T, ACE_Thread_Mutex> pointer;

  virtual pointer result() = 0;

  std::shared_ptr<Job_Options> job_options() override {
    if constexpr (std::is_base_of_v<Job_Options, T>)
      return share<Job_Options>();
    return {};
  }
  std::shared_ptr<Job_Source> job_source() override {
    if constexpr (std::is_base_of_v<Job_Source, T>)
      return share<Job_Source>();
    return {};
  }

 private:
  template <typename B>
  std::shared_ptr<B> share() {
    pointer holder = result();
    B* record = holder.get();
    if (!record)
      return {};
    return std::shared_ptr<B>(record, [holder](B*) mutable { holder = pointer(); });
  }
};

// Builds the document into the holder's value; every event goes to the host's JSON parser.
template <typename T>
class Job_JSON_Parser : public YAJL_Parser<T> {
 public:
  using pointer = typename YAJL_Parser<T>::pointer;

  Job_JSON_Parser() : result_(new_holder()) {
    parser_.result(result_.get() ? &result_->value() : nullptr);
  }

  int handle_null_i() override { return pass(parser_.handle_null_i()); }
  int handle_boolean_i(bool v) override { return pass(parser_.handle_boolean_i(v)); }
  int handle_integer_i(long long v) override { return pass(parser_.handle_integer_i(v)); }
  int handle_double_i(double v) override { return pass(parser_.handle_double_i(v)); }
  int handle_number_i(const char* s, size_t n) override {
    return pass(parser_.handle_number_i(s, n));
  }
  int handle_string_i(const char* s, size_t n) override {
    return pass(parser_.handle_string_i(s, n));
  }
  int handle_start_map_i() override { return pass(parser_.handle_start_map_i()); }
  int handle_map_key_i(const char* s, size_t n) override {
    return pass(parser_.handle_map_key_i(s, n));
  }
  int handle_end_map_i() override { return pass(parser_.handle_end_map_i()); }
  int handle_start_array_i() override { return pass(parser_.handle_start_array_i()); }
  int handle_end_array_i() override { return pass(parser_.handle_end_array_i()); }

  pointer result() override { return result_; }

 protected:
  // The inner parser's reason for stopping becomes this handler's, for the reader's message.
  int pass(int rc) { return rc ? rc : this->stop(parser_.error()); }

  // A holder that can't be allocated leaves the parser without a result; the reader decides.
  static T* new_holder() {
    T* holder = new (std::nothrow) T();
    if (!holder)
      errno = ENOMEM;
    return holder;
  }

  pointer result_;
  json_spirit::JSON_Parser parser_;
};

// Also gives the framework's source record the document's top-level "id" and "name" texts.
template <typename T>
class Job_Source_Parser : public Job_JSON_Parser<T> {
 public:
  int handle_string_i(const char* s, size_t n) override {
    T* holder = this->result_.get();
    if (holder && this->parser_.levels() == 1) {
      const std::string& key = this->parser_.key();
      if (key == "id")
        holder->Job_Source::id(std::string(s, n));
      else if (key == "name")
        holder->Job_Source::name(std::string(s, n));
    }
    return this->pass(this->parser_.handle_string_i(s, n));
  }
};

// The creator the exported parser factories return.
template <typename Base, typename Parser>
class Object_Creator_Impl_T : public Base {
 public:
  YAJL_Handler* create() override {
    Parser* parser = new (std::nothrow) Parser();
    if (!parser)
      errno = ENOMEM;
    return parser;
  }
  void destroy(YAJL_Handler* handler) override { delete handler; }
};

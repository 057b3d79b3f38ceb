// The exported factories, through the built module as the host loads it, and the rule
// behind them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>

#include "host/job/job_creator.h"
#include "module/job/backup_executor.h"
#include "module/job/default_job.h"
#include "module/job/default_job_creator.h"
#include "module/job/restore_executor.h"
#include "module/vorx/plugin_factory.h"
#include "tests/unit/module_job/nothrow_new_failure.h"
#include "tests/unit/module_job/test_executor.h"

namespace {

using Factory = void* (*)(Plugin_Exterminator*);

// Each test here runs once per name in the list below, against the one module handle that the
// suite keeps in a static member.
class Module_Factories : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves undefined symbols during the load, so a missing function shows up here and
    // not in the middle of a test. RTLD_LOCAL keeps the module's symbols out of later lookups by
    // other libraries.
    module_ = ::dlopen(VELMORAXVN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << ::dlerror();
  }
  Factory factory() const {
    // The parameter is the bare class name; "VelmoraXVN_Job_Creator" gives the symbol
    // "_make_VelmoraXVN_Job_Creator". dlsym returns null for an absent symbol, which is why each
    // caller asserts on the result before calling it.
    return reinterpret_cast<Factory>(
        ::dlsym(module_, (std::string("_make_") + GetParam()).c_str()));
  }
  static inline void* module_ = nullptr;
};

TEST_P(Module_Factories, StoresTheTwinAndMakesTheObject) {
  Factory make = factory();
  ASSERT_NE(make, nullptr);
  Plugin_Exterminator twin = nullptr;
  void* object = make(&twin);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(twin, nullptr);
  // The object goes back through the function the factory stored, not through delete, because the
  // test sees it as a bare void* with no destructor to run.
  twin(object);
  twin(nullptr);  // a null argument does nothing
}

TEST_P(Module_Factories, NullGobblerStillYieldsTheObject) {
  Factory make = factory();
  ASSERT_NE(make, nullptr);
  void* object = make(nullptr);
  ASSERT_NE(object, nullptr);
  Plugin_Exterminator twin = nullptr;
  // The first call had nowhere to store its twin, so a second call to the same factory fetches
  // one. That twin then destroys both objects.
  void* second = make(&twin);
  twin(second);
  twin(object);
}

TEST_P(Module_Factories, AllocationFailureGivesNullAndEnomemWithTheTwinStored) {
  Factory make = factory();
  ASSERT_NE(make, nullptr);
  Plugin_Exterminator twin = nullptr;
  // Cleared first, so that ENOMEM below can come from this call and not from an earlier one.
  errno = 0;
  void* object;
  {
    // The inner block disarms the failure as soon as the factory returns, so the checks after it
    // allocate normally.
    Fail_Next_Nothrow_New fail;
    object = make(&twin);
  }
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_NE(twin, nullptr);
}

TEST_P(Module_Factories, TwinsAreNotExported) {
  // A null result is the expected one: the destroying function is reached through the pointer the
  // factory stores, not by name.
  EXPECT_EQ(::dlsym(module_, (std::string("_gobble_") + GetParam()).c_str()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Job_Side, Module_Factories,
                         ::testing::Values("VelmoraXVN_Job_Creator",
                                           "VelmoraXVN_Backup_Options_Parser_Creator",
                                           "VelmoraXVN_Backup_Source_Parser_Creator",
                                           "VelmoraXVN_Restore_Options_Parser_Creator",
                                           "VelmoraXVN_Restore_Source_Parser_Creator"));

// Records the order of fini() and destruction.
struct Counting_Creator {
  // Static, so the record can still be read once the object is gone. Tests share it and must clear
  // it first.
  static inline std::string calls;
  virtual ~Counting_Creator() { calls += "d"; }
  virtual int fini() {
    calls += "f";
    return 0;
  }
};

TEST(Factory_Rule, CreatorTwinCallsFiniOnceBeforeTheDestructor) {
  Counting_Creator::calls.clear();
  // fini() appends "f" and the destructor "d", so "fd" proves both the order and that each ran
  // once.
  gobble_plugin_creator<Counting_Creator>(new Counting_Creator);
  EXPECT_EQ(Counting_Creator::calls, "fd");
}

TEST(Factory_Rule, PlainTwinOnlyDestroys) {
  Counting_Creator::calls.clear();
  gobble_plugin_object<Counting_Creator>(new Counting_Creator);
  EXPECT_EQ(Counting_Creator::calls, "d");
}

// Here the memory for the object is obtained and it is the constructor that runs out, a different
// path from a null returned by non-throwing new.
struct Throws_Bad_Alloc {
  Throws_Bad_Alloc() { throw std::bad_alloc(); }
  virtual ~Throws_Bad_Alloc() = default;
};

struct Throws_Other {
  Throws_Other() { throw std::runtime_error("refused"); }
  virtual ~Throws_Other() = default;
};

TEST(Factory_Rule, ConstructorBadAllocBecomesNullWithEnomem) {
  Plugin_Exterminator slot = nullptr;
  errno = 0;
  // The extra parentheses stop the macro from splitting its arguments at the comma inside the
  // template list.
  EXPECT_EQ((make_plugin_object<Throws_Bad_Alloc, Throws_Bad_Alloc>(
                &slot, &gobble_plugin_object<Throws_Bad_Alloc>)),
            nullptr);
  EXPECT_EQ(errno, ENOMEM);
  // The twin is stored even though no object was made, as in the failed allocation above.
  EXPECT_EQ(slot, &gobble_plugin_object<Throws_Bad_Alloc>);
}

TEST(Factory_Rule, OtherConstructorExceptionsPass) {
  Plugin_Exterminator slot = nullptr;
  EXPECT_THROW(
      (make_plugin_object<Throws_Other, Throws_Other>(&slot, &gobble_plugin_object<Throws_Other>)),
      std::runtime_error);
  // The slot is already filled when the exception leaves, so the store comes before the
  // construction.
  EXPECT_NE(slot, nullptr);
}

using Creator = Default_Job_Creator_T<Controllable_Job_T<velmoraxvn::Backup_Executor>,
                                      Controllable_Job_T<velmoraxvn::Restore_Executor>>;

// Type 1 gives a backup job and type 2 a restore job; 0, 3, 4 and the out-of-range 99 give an
// empty handle.
TEST(Job_Creator_Test, JobKindFollowsTheDefinitionType) {
  struct Case {
    int type;
    bool backup, restore;
  };
  const Case cases[] = {{0, false, false}, {1, true, false},  {2, false, true},
                        {3, false, false}, {4, false, false}, {99, false, false}};
  Creator creator;
  for (const Case& c : cases) {
    Job_Definition_var def = make_definition();
    def->type(static_cast<Job_Definition_Type>(c.type));
    // An arbitrary marker: finding it unchanged after an empty result shows that an unknown type
    // does not touch errno, which tells this case from ENOMEM.
    errno = 4321;
    Job_var job = creator.create(def);
    EXPECT_EQ(static_cast<bool>(job), c.backup || c.restore) << c.type;
    EXPECT_EQ(dynamic_cast<Controllable_Job_T<velmoraxvn::Backup_Executor>*>(job.get()) != nullptr,
              c.backup)
        << c.type;
    EXPECT_EQ(dynamic_cast<Controllable_Job_T<velmoraxvn::Restore_Executor>*>(job.get()) != nullptr,
              c.restore)
        << c.type;
    if (job) {
      // Compares addresses: the job refers to the very definition it was given, not to a copy.
      EXPECT_EQ(&job->definition(), def.get()) << c.type;
    } else {
      EXPECT_EQ(errno, 4321) << c.type;
    }
  }
}

TEST(Job_Creator_Test, AllocationFailureGivesAnEmptyJobAndEnomem) {
  Creator creator;
  Job_Definition_var def = make_definition();
  errno = 0;
  Job_var job;
  {
    Fail_Next_Nothrow_New fail;
    job = creator.create(def);
  }
  EXPECT_FALSE(job);
  EXPECT_EQ(errno, ENOMEM);
}

}  // namespace

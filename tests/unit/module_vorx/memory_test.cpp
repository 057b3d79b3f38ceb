/*
 * Checks what the two nothrow factories do when building an object succeeds, runs out of memory or
 * throws. A shortage of memory gives an empty pointer, while another exception passes through to
 * the caller.
 */
#include "module/vorx/memory.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "tests/support/allocation_hooks.h"

namespace {

struct Context {
  int disk_index;
  std::string name;
};

// Reports the shortage from the constructor, at a point where storage for the object has already
// been obtained.
struct Out_Of_Memory_In_Constructor {
  Out_Of_Memory_In_Constructor() { throw std::bad_alloc(); }
};

struct Failing_Constructor {
  Failing_Constructor() { throw std::runtime_error("no disk"); }
};

TEST(MemoryTest, UniqueIsValueInitialisedFromTheArguments) {
  auto plain = make_unique_nothrow<Context>();
  ASSERT_TRUE(plain);
  // disk_index has no initialiser of its own, so 0 is certain only with value initialisation.
  EXPECT_EQ(plain->disk_index, 0);
  EXPECT_EQ(plain->name, "");

  auto made = make_unique_nothrow<std::string>(3, 'x');
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, "xxx");
}

TEST(MemoryTest, UniqueIsEmptyWithoutMemory) {
  Fail_Next_New fail;
  EXPECT_FALSE(make_unique_nothrow<Context>());
}

TEST(MemoryTest, UniquePassesAConstructorException) {
  EXPECT_THROW(make_unique_nothrow<Failing_Constructor>(), std::runtime_error);
}

TEST(MemoryTest, SharedIsValueInitialised) {
  auto ctx = make_shared_nothrow<Context>();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->disk_index, 0);
  EXPECT_EQ(ctx.use_count(), 1);
}

TEST(MemoryTest, SharedIsEmptyWithoutMemory) {
  {
    Fail_Next_New fail;
    EXPECT_FALSE(make_shared_nothrow<Context>());
  }
  // The hook's scope has ended, so this empty pointer comes from the constructor's bad_alloc.
  EXPECT_FALSE(make_shared_nothrow<Out_Of_Memory_In_Constructor>());
}

TEST(MemoryTest, SharedPassesOtherConstructorExceptions) {
  EXPECT_THROW(make_shared_nothrow<Failing_Constructor>(), std::runtime_error);
}

}  // namespace

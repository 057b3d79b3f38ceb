#include "host/base/secure_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tests/support/allocation_hooks.h"

namespace {

using Secure_Base = secure_string::base;

const std::string secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

// Watches the heap block of `s` until it is deleted.
template <typename S>
Freed_Block_Watch watch(const S& s) {
  return Freed_Block_Watch(s.data(), s.capacity() + 1);
}

TEST(SecureStringTest, AllocatorZeroesABlockBeforeFreeingIt) {
  auto s = std::make_unique<Secure_Base>(secret_key.c_str());
  ASSERT_GT(s->capacity(), 15u) << "the text must live on the heap";
  Freed_Block_Watch block = watch(*s);
  s.reset();
  EXPECT_TRUE(block.freed());
  EXPECT_TRUE(block.freed_zeroed());
}

TEST(SecureStringTest, GrowingLeavesZerosInTheOldBlock) {
  secure_string s(secret_key.c_str());
  Freed_Block_Watch block = watch(s);
  s.append(200, 'x');
  EXPECT_TRUE(block.freed());
  EXPECT_TRUE(block.freed_zeroed());
}

TEST(SecureStringTest, HeapTextIsZeroedWhenTheStringEnds) {
  auto s = std::make_unique<secure_string>(secret_key.c_str());
  Freed_Block_Watch block = watch(*s);
  s.reset();
  EXPECT_TRUE(block.freed_zeroed());
}

// Makes the compiler assume that the bytes at `p` are read and written here, so that stores
// into an object that ends unread are still made, and the bytes it leaves are defined.
void touch(const void* p) {
  asm volatile("" : : "r"(p) : "memory");
}

// True when `storage` still holds the tail of the short secret. A cleared or moved-from
// string only zeroes the first byte; a wipe leaves no part of the text.
bool short_secret_left(const unsigned char* storage, size_t size) {
  touch(storage);
  return memmem(storage, size, "-12345", 6) != nullptr;
}

TEST(SecureStringTest, ShortTextIsWipedFromTheObject) {
  // The text fits the inline buffer, so no allocator call ever sees it: only the string's
  // own wipe can clear the object's bytes.
  alignas(secure_string) unsigned char storage[sizeof(secure_string)] = {};
  auto* s = new (storage) secure_string("sk-12345");
  touch(storage);
  ASSERT_TRUE(short_secret_left(storage, sizeof(storage))) << "the text must live inline";
  s->~secure_string();
  EXPECT_FALSE(short_secret_left(storage, sizeof(storage)));
}

TEST(SecureStringTest, MovedFromStringHoldsNoSecret) {
  alignas(secure_string) unsigned char storage[sizeof(secure_string)] = {};
  auto* from = new (storage) secure_string("sk-12345");
  touch(storage);
  secure_string to(std::move(*from));
  EXPECT_EQ(to, "sk-12345");
  EXPECT_TRUE(from->empty());
  EXPECT_FALSE(short_secret_left(storage, sizeof(storage)));

  *from = secure_string("sk-12345");
  touch(storage);
  to = std::move(*from);
  EXPECT_FALSE(short_secret_left(storage, sizeof(storage))) << "move assignment";
  from->~secure_string();
}

TEST(SecureStringTest, SecureMemsetFills) {
  char buf[8] = "secret!";
  EXPECT_EQ(secure_memset(buf, 0, sizeof(buf)), buf);
  EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(sizeof(buf), '\0'));
  secure_memset(buf, 'x', 4);
  EXPECT_EQ(std::string(buf, 4), "xxxx");
}

}  // namespace

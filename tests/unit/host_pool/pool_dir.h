// A storage pool on a fresh directory per test, with a sibling directory outside the pool
// that no pool path may reach.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/pool/client_io_ex.h"
#include "host/pool/compression.h"

class Pool_Dir_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellar-pool-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/pool";
    outside_ = base_ + "/outside";
    std::filesystem::create_directory(root_);
    std::filesystem::create_directory(outside_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  std::string url() const { return "file://" + root_; }

  static Client_IO_Base::Options options(int method = COMPRESSION_ZSTD) {
    Client_IO_Base::Options o;
    o.overwrite = true;
    o.compression_method = method;
    return o;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A fresh file each time: truncating one that holds data makes ext4 flush it first.
  static void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string base_;
  std::string root_;
  std::string outside_;
};

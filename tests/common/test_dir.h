// A scratch folder per test and per process, so that two runs of a suite at once (or a
// repeated run) never share or remove each other's files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testdir {

// <temp>/<prefix>_<pid>_<test name>; not created.
inline std::filesystem::path ForThisTest(const std::string& prefix) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::temp_directory_path() /
         (prefix + "_" + std::to_string(getpid()) + "_" + (info ? info->name() : "suite"));
}

}  // namespace testdir

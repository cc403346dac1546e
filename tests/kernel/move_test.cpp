// MoveFileExA, through which the renderer replaces its output files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win32/error.h"
#include "win32/kernel.h"

namespace {

// MoveFileExA replaces only when asked, and never leaves both names or neither.
TEST(MoveFileEx, ReplacesOnlyWhenAsked) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("plx-move-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  auto write = [](const std::string& p, const char* text) { std::ofstream(p) << text; };
  auto read = [](const std::string& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    return s;
  };
  write(a, "new");
  write(b, "old");
  EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read(b), "old");
  EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(read(b), "new");
  EXPECT_FALSE(fs::exists(a));
  // A folder in the way is not replaced.
  write(a, "x");
  fs::create_directories(dir / "c");
  EXPECT_FALSE(MoveFileExA(a.c_str(), (dir / "c").string().c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // Flags it cannot honour, and unknown ones.
  EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0x100));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(read(a), "x");
  EXPECT_EQ(read(b), "new");
  // A missing source.
  EXPECT_FALSE(MoveFileExA((dir / "none").string().c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  fs::remove_all(dir);
}

}  // namespace

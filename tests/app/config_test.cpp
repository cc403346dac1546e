/*
 * Writes settings text to an ini file in a test directory, has CConfigMng read it and compares the
 * values that come out. The table and odd-file tests go through Read, which needs its order: file
 * written and closed, path copied into the object, then ReadSettings. The other tests look at a
 * fresh object, at an absent or unset path, and at the path MakeIniPath builds, once with the
 * system call behind it made to fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ConfigMng.h"
#include "test_dir.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

class AppConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testdir::ForThisTest("plx_app_config");
    // Read's output stream creates a file but no directories, so the directory has to exist first.
    fs::create_directories(dir_);
    path_ = (dir_ / "plexidoscope.ini").string();
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Reads `content` as the settings file into a fresh object.
  CConfigMng Read(const std::string& content) {
    {
      // The inner block closes the stream, so the bytes are in the file before ReadSettings opens
      // it. Binary mode leaves the line ends as each case spells them.
      std::ofstream f(path_, std::ios::binary | std::ios::trunc);
      f.write(content.data(), (std::streamsize)content.size());
    }
    CConfigMng config;
    std::strcpy(config.ini_path, path_.c_str());
    config.ReadSettings();
    return config;
  }

  fs::path dir_;
  std::string path_;
};

// Only the sizes are checked, both ends inclusive; invert_depth is a bool and has no range to
// leave.
void ExpectWithinLimits(const CConfigMng& c, const std::string& what) {
  EXPECT_GE(c.view_width, 256) << what;
  EXPECT_LE(c.view_width, 2048) << what;
  EXPECT_GE(c.view_height, 256) << what;
  EXPECT_LE(c.view_height, 2048) << what;
}

TEST_F(AppConfig, StartsWithTheDefaultsBeforeAnythingIsRead) {
  const CConfigMng fresh;
  EXPECT_STREQ(fresh.ini_path, "");
  EXPECT_EQ(fresh.view_width, 960);
  EXPECT_EQ(fresh.view_height, 640);
  // False only until something is read: ReadSettings turns it true when there is no REVERCE key,
  // so a fresh object differs here from one read from an empty file.
  EXPECT_FALSE(fresh.invert_depth);
}

TEST_F(AppConfig, ValuesAreLimitedAndReverceHasTheOppositeSense) {
  struct Case {
    const char* content;
    int width, height;
    bool invert;
  };
  // A number is taken from its leading digits and then clamped to 256..2048: 12abc gives 12 and so
  // 256, while abc counts as 0 and also ends at 256. A key with nothing after the equals sign
  // keeps its default, 640 for the height. A nonzero REVERCE, even -1, turns invert_depth off; 0,
  // abc or no key leaves it on.
  const Case cases[] = {
      {"", 960, 640, true},
      {"[VIEW]\nWIDTH=1024\nHEIGHT=768\n[DEPTH]\nREVERCE=1\n", 1024, 768, false},
      {"[VIEW]\r\nWIDTH=1024\r\nHEIGHT=768\r\n[DEPTH]\r\nREVERCE=1\r\n", 1024, 768, false},
      {"[VIEW]\nWIDTH=100\nHEIGHT=2048\n", 256, 2048, true},
      {"[VIEW]\nWIDTH=5000\nHEIGHT=-1\n", 2048, 256, true},
      {"[VIEW]\nWIDTH=256\nHEIGHT=255\n", 256, 256, true},
      {"[VIEW]\nWIDTH=2049\nHEIGHT=2047\n", 2048, 2047, true},
      {"[VIEW]\nWIDTH=abc\nHEIGHT=\n", 256, 640, true},  // an empty value is no value
      {"[VIEW]\nWIDTH=12abc\nHEIGHT=-5\n", 256, 256, true},
      {"[DEPTH]\nREVERCE=0\n", 960, 640, true},
      {"[DEPTH]\nREVERCE=2\n", 960, 640, false},
      {"[DEPTH]\nREVERCE=-1\n", 960, 640, false},
      {"[DEPTH]\nREVERCE=abc\n", 960, 640, true},
      {"[DEPTH]\nREVERCE=12abc\n", 960, 640, false},
      // Keys outside their section, or in the wrong one, are not the settings.
      {"WIDTH=1024\nHEIGHT=768\nREVERCE=1\n", 960, 640, true},
      {"[DEPTH]\nWIDTH=1024\n[VIEW]\nREVERCE=1\n", 960, 640, true},
  };
  for (const Case& c : cases) {
    const CConfigMng config = Read(c.content);
    EXPECT_EQ(config.view_width, c.width) << c.content;
    EXPECT_EQ(config.view_height, c.height) << c.content;
    EXPECT_EQ(config.invert_depth, c.invert) << c.content;
  }
}

TEST_F(AppConfig, MissingFileOrEmptyPathGivesTheDefaults) {
  CConfigMng config;
  std::strcpy(config.ini_path, (dir_ / "absent.ini").string().c_str());
  // A value that is neither the default nor within the limits, so 960 afterwards proves that
  // ReadSettings writes the default even without a file.
  config.view_width = 1;
  config.ReadSettings();
  EXPECT_EQ(config.view_width, 960);
  EXPECT_EQ(config.view_height, 640);
  EXPECT_TRUE(config.invert_depth);

  CConfigMng unnamed;
  unnamed.ReadSettings();
  EXPECT_EQ(unnamed.view_width, 960);
  EXPECT_EQ(unnamed.view_height, 640);
  EXPECT_TRUE(unnamed.invert_depth);
}

// Whatever the file holds, every key ends within its limits and nothing crashes.
TEST_F(AppConfig, OddFilesStillGiveValuesWithinTheLimits) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(5);
  std::string binary(4096, '\0');
  for (char& ch : binary) ch = (char)(gen() & 0xFF);
  std::string huge;
  for (int i = 0; i < 200000; ++i)
    huge += "KEY" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  huge += "[VIEW]\nWIDTH=1000\n";
  std::string longLine = "[VIEW]\nWIDTH=" + std::string(100000, '9') + "\n";

  // The explicit length of 18 keeps what follows the embedded zero; built from the bare literal,
  // the string would end after 6 characters.
  const std::string odd[] = {
      binary,
      std::string("[VIEW]\0WIDTH=1024\n", 18),
      huge,
      longLine,
      "\xEF\xBB\xBF[VIEW]\nWIDTH=1024\nHEIGHT=768\n[DEPTH]\nREVERCE=1\n",
      "[VIEW]\nWIDTH=99999999999\nHEIGHT=0x10\n[DEPTH]\nREVERCE=0x10\n",
      "[VIEW\nWIDTH=1024\n]]]\n=\n==\n[\n",
      "[VIEW]\nWIDTH = 1024 \n  HEIGHT=  768\n",
  };
  for (const std::string& content : odd) {
    const CConfigMng config = Read(content);
    // The first 40 bytes are enough to tell the cases apart without printing 100000 digits.
    ExpectWithinLimits(config, content.substr(0, 40));
  }
  // A byte-order mark must not hide the keys of later sections.
  EXPECT_FALSE(Read(odd[4]).invert_depth);
}

TEST_F(AppConfig, IniPathIsTheProgramPathWithTheIniExtension) {
  CConfigMng config;
  const int length = config.MakeIniPath();
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const std::string expected = (exe.parent_path() / exe.stem()).string() + ".ini";
  EXPECT_EQ(std::string(config.ini_path), expected);
  // The returned length leaves out the terminating zero.
  EXPECT_EQ(length, (int)expected.size());
}

TEST_F(AppConfig, IniPathStaysEmptyWhenTheProgramPathIsUnknown) {
  CConfigMng config;
  PlxFailNext("GetModuleFileNameA", ERROR_ACCESS_DENIED);
  EXPECT_EQ(config.MakeIniPath(), -1);
  // Clears the injected failure before the object is used further.
  PlxFaultReset();
  EXPECT_STREQ(config.ini_path, "");
  // The settings then keep their defaults.
  config.ReadSettings();
  EXPECT_EQ(config.view_width, 960);
  EXPECT_TRUE(config.invert_depth);
}

}  // namespace

// MoveFileExA, through which the renderer replaces its output files: replaces in one step,
// and moves to another file system that fail leave everything as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "win32/error.h"
#include "win32/kernel.h"

namespace {

// MoveFileExA replaces only when asked, and never leaves both names or neither.
TEST(MoveFileEx, ReplacesOnlyWhenAsked) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() /
      ("plx-move-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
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
  EXPECT_TRUE(
      MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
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

// A replace is one rename: a reader that looks for the target while it is replaced again
// and again always finds it, and another name of the old file keeps the old bytes (a move
// that deleted the target first, or copied over it, fails one or the other).
TEST(MoveFileEx, AReplacedTargetIsNeverMissingAndItsOtherNamesKeepTheOldBytes) {
  plx_test::TempDir dir;
  const std::string out = dir.file("out"), next = dir.file("next");
  dir.write("out", "old");
  std::filesystem::create_hard_link(out, dir.file("keep"));
  dir.write("next", "first");
  ASSERT_TRUE(MoveFileExA(next.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(dir.read("out"), "first");
  EXPECT_EQ(dir.read("keep"), "old");

  std::atomic<bool> stop{false};
  std::atomic<long> checks{0}, missing{0};
  std::thread reader([&] {
    while (!stop.load()) {
      struct stat st;
      if (lstat(out.c_str(), &st) != 0) ++missing;
      ++checks;
    }
  });
  for (int i = 0; i < 1000; ++i) {
    dir.write("next", std::to_string(i));
    ASSERT_TRUE(MoveFileExA(next.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING)) << i;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(missing.load(), 0) << "the target was missing in " << missing << " of " << checks
                               << " looks";
  EXPECT_GT(checks.load(), 1000);
  EXPECT_EQ(dir.read("out"), "999");
  EXPECT_EQ(dir.read("keep"), "old");
  EXPECT_FALSE(dir.exists("next"));
}

// Moves onto a tmpfs of its own, so that a copy to another file system can be made to run
// out of room part-way. Mounting needs root (as CI runs); elsewhere the tests skip.
class MoveAcrossFileSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    mount_ = dir_.file("tmpfs");
    std::filesystem::create_directories(mount_);
    if (mount("plx-move-test", mount_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=256k,mode=0700") != 0) {
      const int err = errno;
      mount_.clear();
      GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(err);
    }
  }
  void TearDown() override {
    if (!mount_.empty()) umount2(mount_.c_str(), MNT_DETACH);
    if (!readOnly_.empty()) umount2(readOnly_.c_str(), MNT_DETACH);
  }

  // A second tmpfs holding `name` with `bytes`, then made read-only: a source there can be
  // read but not removed. Empty when it cannot be made.
  std::string ReadOnlySource(const std::string& name, const std::string& bytes) {
    readOnly_ = dir_.file("read-only");
    std::filesystem::create_directories(readOnly_);
    if (mount("plx-move-test", readOnly_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      readOnly_.clear();
      return {};
    }
    const std::string path = readOnly_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    if (mount(nullptr, readOnly_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return {};
    return path;
  }

  // The names in the tmpfs, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mount_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  plx_test::TempDir dir_;
  std::string mount_, readOnly_;
};

// A source larger than the tmpfs: the copy fails part-way. Neither its part nor a lost
// source nor a lost target is left, whether or not a target was to be replaced.
TEST_F(MoveAcrossFileSystems, ACopyThatRunsOutOfRoomChangesNothing) {
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 977);
  dir_.write("big", big);
  const std::string source = dir_.file("big"), target = mount_ + "/out";
  for (bool withTarget : {false, true}) {
    SCOPED_TRACE(withTarget ? "replacing a target" : "no target");
    if (withTarget) std::ofstream(target, std::ios::binary) << "old output";
    const DWORD flags = MOVEFILE_COPY_ALLOWED | (withTarget ? MOVEFILE_REPLACE_EXISTING : 0);
    EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    const std::string left = dir_.read("big");
    EXPECT_TRUE(left == big) << "the source was lost: " << left.size() << " bytes left";
    if (withTarget) {
      EXPECT_EQ(Names(), std::vector<std::string>{"out"});
      EXPECT_EQ(Read(target), "old output");
    } else {
      EXPECT_EQ(Names(), std::vector<std::string>{});
    }
  }
}

// A copy that fits replaces the target in one step and leaves no temporary; without
// MOVEFILE_REPLACE_EXISTING an existing target stays, and without MOVEFILE_COPY_ALLOWED
// nothing crosses.
TEST_F(MoveAcrossFileSystems, ACopyThatFitsReplacesTheTargetOnlyWhenAsked) {
  const std::string source = dir_.file("small"), target = mount_ + "/out";
  std::ofstream(target, std::ios::binary) << "old output";
  dir_.write("small", "new output");
  EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(target), "old output");
  EXPECT_EQ(dir_.read("small"), "new output");
  ASSERT_TRUE(
      MoveFileExA(source.c_str(), target.c_str(),
                  MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Read(target), "new output");
  EXPECT_FALSE(dir_.exists("small"));
  EXPECT_EQ(Names(), std::vector<std::string>{"out"});
}

// Once the copy is in place, a source that cannot be removed (a read-only file system) stays
// where it was and the move succeeds, as Windows documents for a move by copy.
TEST_F(MoveAcrossFileSystems, ASourceThatCannotBeRemovedStaysAndTheMoveSucceeds) {
  const std::string source = ReadOnlySource("in", "picture");
  ASSERT_FALSE(source.empty()) << "no read-only tmpfs: " << std::strerror(errno);
  const std::string target = mount_ + "/out";
  EXPECT_TRUE(MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(Read(target), "picture");
  EXPECT_EQ(Read(source), "picture");
  EXPECT_EQ(Names(), std::vector<std::string>{"out"});
}

}  // namespace

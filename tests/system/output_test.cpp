// OutputFile: the target changes in one step or not at all, and nothing of ours is left
// in the folder, in both ways of holding the new file (unnamed, or a named temporary).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "plx/system.h"
#include "scratch.h"
#include "system/testing.h"

namespace {

using systest::Names;
using systest::ReadBytes;
using systest::ScratchFolder;
using systest::WriteBytes;
using Listing = std::vector<std::string>;

// Runs each test once with unnamed files and once with named temporaries.
class Output : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { PlxForceNamedTemporaries(named()); }
  void TearDown() override { PlxForceNamedTemporaries(false); }
  bool named() const { return GetParam(); }

  // Writes `bytes` to `target` through a whole Create, Write, Commit. 0 or errno.
  static int Replace(const std::string& target, const std::string& bytes) {
    plx::OutputFile out;
    int err = out.Create(target);
    if (err == 0) err = out.Write(bytes.data(), bytes.size());
    if (err == 0) err = out.Commit();
    return err;
  }

  ScratchFolder dir_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Output, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "NamedTemporary" : "Unnamed";
                         });

TEST_P(Output, AppearsOnlyWhenCommitted) {
  // A non-UTF-8 name too: names are bytes, the temporary's as well. And a name as long as
  // names get, which leaves the temporary's name no room for more.
  for (const std::string& name : {std::string("picture.png"), std::string("caf\xE9-\xFF.pgm"),
                                  std::string(251, 'n') + ".png"}) {
    SCOPED_TRACE(name);
    const std::string target = dir_ / name;
    const std::string bytes = systest::Pattern(300000, 7);
    plx::OutputFile out;
    ASSERT_EQ(out.Create(target), 0);
    ASSERT_EQ(out.Write(bytes.data(), bytes.size()), 0);
    const Listing midway = Names(dir_.path());
    if (named()) {
      // ".NAME.<pid>-<n>.part", the name shortened where the whole would be too long.
      ASSERT_EQ(midway.size(), 1u);
      const std::string& temp = midway[0];
      EXPECT_EQ(temp.rfind("." + name.substr(0, 200), 0), 0u) << temp;
      EXPECT_NE(temp.find("." + std::to_string(getpid()) + "-"), std::string::npos) << temp;
      EXPECT_EQ(temp.substr(temp.size() - 5), ".part");
    } else {
      EXPECT_EQ(midway, Listing{});  // no name at all until Commit
    }
    ASSERT_EQ(out.Commit(), 0);
    EXPECT_EQ(Names(dir_.path()), Listing{name});
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_EQ(out.Commit(), EBADF);  // a committed file is no longer ours
    ASSERT_EQ(unlink(target.c_str()), 0);
  }
}

// A replaced file survives a power cut: its data is on disk before it takes the target's
// place, and the folder's new name after.
TEST_P(Output, CommitSyncsTheDataBeforeTheRenameAndTheFolderAfter) {
  const std::string target = dir_ / "durable.png";
  ASSERT_EQ(Replace(target, "old"), 0);
  struct Seen {
    std::string target;
    std::vector<std::string> events;  // each sync, with what the target held then
  } seen{target, {}};
  PlxSetSyncHook(
      [](const char* what, void* context) {
        Seen* s = static_cast<Seen*>(context);
        s->events.push_back(std::string(what) + ":" + ReadBytes(s->target));
      },
      &seen);
  const int err = Replace(target, "new");
  PlxSetSyncHook(nullptr, nullptr);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"data:old", "folder:new"}));
}

TEST_P(Output, ReplacementIsOneStep) {
  // Readers see the old file or the new one, whole, never neither and never a mix.
  const std::string target = dir_ / "frame.ppm";
  const std::string versions[2] = {std::string(5000, 'a'), std::string(9000, 'b')};
  ASSERT_EQ(Replace(target, versions[0]), 0);
  std::atomic<bool> done{false};
  std::atomic<int> missing{0}, torn{0}, looks{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string seen = ReadBytes(target);
      if (seen == "<missing>") {
        ++missing;
      } else if (seen != versions[0] && seen != versions[1]) {
        ++torn;
      }
      ++looks;
    }
  });
  int failures = 0;
  for (int i = 1; i <= 1000; ++i) failures += Replace(target, versions[i % 2]) != 0;
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(looks.load(), 100);  // the reader did look while the file was being replaced
  EXPECT_EQ(Names(dir_.path()), Listing{"frame.ppm"});
}

TEST_P(Output, OtherNamesOfTheOldFileKeepItsBytesAndItsPermissionsCarryOver) {
  const std::string target = dir_ / "out.png", alias = dir_ / "alias.png";
  WriteBytes(target, "old bytes");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(link(target.c_str(), alias.c_str()), 0);
  ASSERT_EQ(Replace(target, "new bytes"), 0);
  EXPECT_EQ(ReadBytes(target), "new bytes");
  EXPECT_EQ(ReadBytes(alias), "old bytes");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(Names(dir_.path()), (Listing{"alias.png", "out.png"}));
}

TEST_P(Output, SymbolicLinkIsFollowedAndStays) {
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0755), 0);
  WriteBytes(dir_ / "real/pic.png", "old");
  // A chain of two links, the first relative to its own folder.
  ASSERT_EQ(symlink("real/pic.png", (dir_ / "link1").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "link1").c_str(), (dir_ / "link2").c_str()), 0);
  ASSERT_EQ(Replace(dir_ / "link2", "new"), 0);
  EXPECT_EQ(ReadBytes(dir_ / "real/pic.png"), "new");
  struct stat st;
  ASSERT_EQ(lstat((dir_ / "link2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Names(dir_.path()), (Listing{"link1", "link2", "real"}));
  EXPECT_EQ(Names(dir_ / "real"), Listing{"pic.png"});
  // A dangling link gets its file made where it points.
  ASSERT_EQ(symlink("real/new.png", (dir_ / "dangling").c_str()), 0);
  ASSERT_EQ(Replace(dir_ / "dangling", "made"), 0);
  EXPECT_EQ(ReadBytes(dir_ / "real/new.png"), "made");
}

TEST_P(Output, FolderThatCanBeWrittenButNotListed) {
  // A drop folder (mode 0300) of another user, who may put files in but not list it.
  const std::string drop = dir_ / "drop";
  ASSERT_EQ(mkdir(drop.c_str(), 0300), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  if (geteuid() != 0 || chown(drop.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  const int err = systest::RunInChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 255;
    if (opendir(drop.c_str()) != nullptr) return 254;  // the folder would be readable
    plx::OutputFile out;
    int e = out.Create(drop + "/out.png");
    if (e == 0) e = out.Write("dropped", 7);
    return e != 0 ? e : out.Commit();
  });
  EXPECT_EQ(err, 0) << plx::ErrorText(err);
  EXPECT_EQ(Names(drop), Listing{"out.png"});
  EXPECT_EQ(ReadBytes(drop + "/out.png"), "dropped");
}

TEST_P(Output, CreateRefusesWhatItCannotReplace) {
  WriteBytes(dir_ / "file", "x");
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("loop-b", (dir_ / "loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (dir_ / "loop-b").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir_ / "null").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  const Listing before = Names(dir_.path());
  const struct {
    std::string target;
    int err;
  } cases[] = {
      {dir_ / "no-such-folder/out.png", ENOENT},
      {dir_ / "file/out.png", ENOTDIR},
      {dir_ / "folder", EISDIR},
      {dir_ / "out.png/", EISDIR},
      {dir_ / ".", EISDIR},
      {dir_ / "loop-a", ELOOP},
      {dir_ / "null", EOPNOTSUPP},  // a device is written in place, never replaced
      {dir_ / "fifo", EOPNOTSUPP},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    plx::OutputFile out;
    const int err = out.Create(c.target);
    EXPECT_EQ(err, c.err) << plx::ErrorText(err);
    EXPECT_EQ(out.Write("x", 1), EBADF);
    EXPECT_EQ(Names(dir_.path()), before);
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Names(dir_ / "folder"), Listing{});
}

TEST_P(Output, FailedCommitLeavesTheTargetAsItWas) {
  // The target turns into a folder while the new file is being written: rename refuses.
  const std::string target = dir_ / "out.png";
  plx::OutputFile out;
  ASSERT_EQ(out.Create(target), 0);
  ASSERT_EQ(out.Write("new", 3), 0);
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  WriteBytes(target + "/inside", "kept");
  EXPECT_EQ(out.Commit(), EISDIR);
  EXPECT_EQ(Names(dir_.path()), Listing{"out.png"});
  EXPECT_EQ(ReadBytes(target + "/inside"), "kept");
}

TEST_P(Output, DiscardedFileLeavesNothing) {
  const std::string target = dir_ / "out.png";
  WriteBytes(target, "old");
  {
    plx::OutputFile dropped;  // the destructor discards
    ASSERT_EQ(dropped.Create(target), 0);
    ASSERT_EQ(dropped.Write("new", 3), 0);
  }
  plx::OutputFile discarded;
  ASSERT_EQ(discarded.Create(target), 0);
  ASSERT_EQ(discarded.Write("new", 3), 0);
  discarded.Discard();
  EXPECT_EQ(discarded.Commit(), EBADF);
  EXPECT_EQ(Names(dir_.path()), Listing{"out.png"});
  EXPECT_EQ(ReadBytes(target), "old");
}

class OutputNamedTemporary : public ::testing::Test {
 protected:
  void SetUp() override { PlxForceNamedTemporaries(true); }
  void TearDown() override { PlxForceNamedTemporaries(false); }
};

TEST_F(OutputNamedTemporary, RemovedByAnotherProgramFailsTheCommit) {
  ScratchFolder dir;
  const std::string target = dir / "out.png";
  WriteBytes(target, "old");
  plx::OutputFile out;
  ASSERT_EQ(out.Create(target), 0);
  ASSERT_EQ(out.Write("new", 3), 0);
  for (const std::string& name : Names(dir.path())) {
    if (name[0] == '.') {
      ASSERT_EQ(unlink((dir / name).c_str()), 0);
    }
  }
  EXPECT_EQ(out.Commit(), ENOENT);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Names(dir.path()), Listing{"out.png"});
}

TEST_P(Output, FullDiskOrFileSizeLimitIsAnErrorAndLeavesNothing) {
  const std::string target = dir_ / "out.png";
  WriteBytes(target, "old");
  const std::string big = systest::Pattern(1 << 20, 3);
  // Under a 64 KiB file-size limit, with SIGXFSZ ignored so that the write reports it.
  const int limited = systest::RunInChild([&] {
    struct rlimit limit = {64 << 10, 64 << 10};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
    plx::OutputFile out;
    if (out.Create(target) != 0) return 201;
    return out.Write(big.data(), big.size());
  });
  EXPECT_EQ(limited, EFBIG);
  EXPECT_EQ(plx::ErrorText(limited), "File too large");
  EXPECT_EQ(Names(dir_.path()), Listing{"out.png"});
  EXPECT_EQ(ReadBytes(target), "old");

  // On a 64 KiB tmpfs of a private mount namespace (root only).
  const std::string small = dir_ / "small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  const int full = systest::RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return 250;
    }
    WriteBytes(small + "/out.png", "old");
    plx::OutputFile out;
    if (out.Create(small + "/out.png") != 0) return 201;
    const int err = out.Write(big.data(), big.size());
    out.Discard();
    // What the failed write leaves, seen from inside the namespace.
    if (Names(small) != Listing{"out.png"} || ReadBytes(small + "/out.png") != "old") return 202;
    return err;
  });
  if (full == 250) {
    GTEST_SKIP() << "no private tmpfs here (needs root): ENOSPC not tried";
  }
  EXPECT_EQ(full, ENOSPC);
  EXPECT_EQ(plx::ErrorText(full), "No space left on device");
}

}  // namespace

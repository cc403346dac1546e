// StatPath: every name of a file gives the same identity, other files another, and the
// identities work as keys of the batch's input set.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "plx/system.h"
#include "scratch.h"

namespace {

using systest::ScratchFolder;

// Checks identities through real names on disk. The first test gives one file several names
// (links, a hard link, roundabout paths), moves into its folder so that relative names resolve
// there, and compares the identities directly and as set keys. The second walks a table of paths,
// holding each call's errno, kind and identity against the expected ones. IdOf serves only paths
// that must succeed.
plx::FileId IdOf(const std::string& path) {
  plx::FileId id;
  plx::FileKind kind;
  EXPECT_EQ(plx::StatPath(path, &kind, &id), 0) << path;
  return id;
}

// Runs the test in `folder` as the working folder, and goes back afterwards.
class WorkingFolder {
 public:
  // getcwd allocates the buffer here, which the destructor must free; the initializer runs before
  // the chdir below, so it holds the old folder.
  explicit WorkingFolder(const std::string& folder) : saved_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~WorkingFolder() {
    EXPECT_EQ(chdir(saved_), 0);
    free(saved_);
  }

 private:
  char* saved_;
};

TEST(StatPath, EveryNameOfAFileIsTheSameFile) {
  ScratchFolder dir;
  systest::WriteBytes(dir / "depth.png", "same bytes");
  systest::WriteBytes(dir / "copy.png", "same bytes");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // A relative link target resolves from the link's own folder, so this one leads from sub up to
  // depth.png.
  ASSERT_EQ(symlink("../depth.png", (dir / "sub/link.png").c_str()), 0);
  ASSERT_EQ(symlink((dir / "sub/link.png").c_str(), (dir / "link2.png").c_str()), 0);
  ASSERT_EQ(link((dir / "depth.png").c_str(), (dir / "hard.png").c_str()), 0);
  // Declared after dir and so destroyed first: the process has left the folder before dir's
  // destructor runs.
  WorkingFolder here(dir.path());
  const plx::FileId id = IdOf(dir / "depth.png");
  for (const std::string name : {"depth.png", "./depth.png", "sub/../depth.png", ".//depth.png",
                                 "sub/link.png", "link2.png", "hard.png"}) {
    EXPECT_EQ(IdOf(name), id) << name;
  }
  EXPECT_NE(IdOf("copy.png"), id);  // same bytes, another file

  // The batch's check: outputs looked up among the inputs.
  std::unordered_set<plx::FileId, plx::FileIdHash> inputs = {IdOf("depth.png"), IdOf("sub")};
  EXPECT_EQ(inputs.count(IdOf("link2.png")), 1u);
  EXPECT_EQ(inputs.count(IdOf("copy.png")), 0u);
}

TEST(StatPath, KindsAndFailures) {
  ScratchFolder dir;
  systest::WriteBytes(dir / "file", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  // A link to itself never resolves, which gives ELOOP rather than ENOENT.
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock";
  // Strictly less, as strcpy also writes the closing null byte.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  // Binding is what creates the socket's name in the folder.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    int err;
    plx::FileKind kind;
  } cases[] = {
      {dir / "file", 0, plx::FileKind::kRegular},
      {dir.path(), 0, plx::FileKind::kFolder},
      {dir / "fifo", 0, plx::FileKind::kPipe},
      {"/dev/null", 0, plx::FileKind::kCharDevice},
      {sock_path, 0, plx::FileKind::kOther},
      {dir / "missing", ENOENT, plx::FileKind::kMissing},
      {dir / "dangling", ENOENT, plx::FileKind::kMissing},
      {dir / "file/x", ENOTDIR, plx::FileKind::kMissing},
      {dir / "loop", ELOOP, plx::FileKind::kMissing},
      {"", ENOENT, plx::FileKind::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    plx::FileKind kind = plx::FileKind::kOther;
    // Starts as something other than FileId{}, so a failing call passes only if it resets the
    // identity.
    plx::FileId id{1, 1};
    EXPECT_EQ(plx::StatPath(c.path, &kind, &id), c.err);
    EXPECT_EQ(kind, c.kind);
    // Tests both ways: ENOENT needs the empty identity, success one that differs from it.
    EXPECT_EQ(id == plx::FileId{}, c.err != 0);
  }
  close(sock);
}

}  // namespace

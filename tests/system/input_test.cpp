// InputFile reads whatever can be opened, and errors come back as errno with strerror's
// texts, from real calls on real files, pipes and devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "plx/system.h"
#include "scratch.h"

namespace {

using systest::Pattern;
using systest::ScratchFolder;
using systest::WriteBytes;

// Reads `in` to its end in uneven pieces. 0 or the first errno.
int ReadAll(plx::InputFile& in, std::string* bytes) {
  bytes->clear();
  char buffer[7777];
  for (;;) {
    size_t got = 0;
    if (int err = in.Read(buffer, sizeof buffer, &got)) return err;
    if (got == 0) return 0;
    bytes->append(buffer, got);
  }
}

// Writes all of `bytes` to `fd` and closes it.
void WriteAndClose(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(fd);
}

// A writer whose reader failed ends with EPIPE instead of ending the suite.
[[maybe_unused]] const bool kPipeErrorsReported = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// More than a pipe holds, so that the reader must wait for the writer.
const std::string kStream = Pattern(1 << 20, 11);

TEST(InputFile, RegularFileKnowsItsSize) {
  ScratchFolder dir;
  WriteBytes(dir / "depth.pgm", Pattern(12345, 1));
  plx::InputFile in;
  ASSERT_EQ(in.Open(dir / "depth.pgm"), 0);
  EXPECT_EQ(in.KnownSize(), 12345);
  std::string bytes;
  ASSERT_EQ(ReadAll(in, &bytes), 0);
  EXPECT_EQ(bytes, Pattern(12345, 1));
}

TEST(InputFile, FifoWrittenByAnotherThread) {
  ScratchFolder dir;
  const std::string fifo = dir / "depth.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { WriteAndClose(open(fifo.c_str(), O_WRONLY | O_CLOEXEC), kStream); });
  plx::InputFile in;
  const int err = in.Open(fifo);  // waits for the writer, as any reader of a FIFO does
  EXPECT_EQ(err, 0);
  if (err != 0) systest::ReadBytes(fifo);  // lets the writer end
  EXPECT_EQ(in.KnownSize(), -1);
  std::string bytes;
  EXPECT_EQ(ReadAll(in, &bytes), err == 0 ? 0 : EBADF);
  writer.join();
  EXPECT_EQ(bytes, err == 0 ? kStream : "");
}

TEST(InputFile, DescriptorNamesOfAPipeFromAnotherProcess) {
  // What `<(command)` hands a program: /dev/fd/N of a pipe that another process writes.
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(prefix);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      WriteAndClose(fds[1], kStream);
      _exit(0);
    }
    close(fds[1]);
    plx::InputFile in;
    ASSERT_EQ(in.Open(prefix + std::to_string(fds[0])), 0);
    close(fds[0]);  // the opened name is a reader of its own
    EXPECT_EQ(in.KnownSize(), -1);
    std::string bytes;
    EXPECT_EQ(ReadAll(in, &bytes), 0);
    EXPECT_EQ(bytes, kStream);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

TEST(InputFile, DescriptorNameOfASocket) {
  // A socket cannot be opened again by name (ENXIO); its descriptor still reads.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  plx::InputFile in;
  ASSERT_EQ(in.Open("/dev/fd/" + std::to_string(fds[0])), 0);
  std::thread writer([&] { WriteAndClose(fds[1], kStream); });
  std::string bytes;
  EXPECT_EQ(ReadAll(in, &bytes), 0);
  writer.join();
  in.Close();
  close(fds[0]);
  EXPECT_EQ(bytes, kStream);
}

// Puts `fd` in the place of standard input for the test's length.
class StandardInput {
 public:
  explicit StandardInput(int fd) : saved_(dup(0)) { dup2(fd, 0); }
  ~StandardInput() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(InputFile, StandardInputOnAPipe) {
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "/dev/stdin" : "OpenStandardInput");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    StandardInput stdin_is(fds[0]);
    close(fds[0]);
    std::thread writer([&] { WriteAndClose(fds[1], kStream); });
    plx::InputFile in;
    if (by_name) {
      ASSERT_EQ(in.Open("/dev/stdin"), 0);
    } else {
      in.OpenStandardInput();
    }
    EXPECT_EQ(in.KnownSize(), -1);
    std::string bytes;
    EXPECT_EQ(ReadAll(in, &bytes), 0);
    writer.join();
    EXPECT_EQ(bytes, kStream);
    in.Close();
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "closing the input closed standard input";
  }
}

TEST(InputFile, StandardInputFromAPartlyReadFile) {
  // `{ head -c 300 >/dev/null; plexidoscope-render -; } < file`: the size is what is left.
  ScratchFolder dir;
  const std::string bytes = Pattern(1000, 5);
  WriteBytes(dir / "in", bytes);
  const int fd = open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 300, SEEK_SET), 300);
  StandardInput stdin_is(fd);
  close(fd);
  plx::InputFile in;
  in.OpenStandardInput();
  EXPECT_EQ(in.KnownSize(), 700);
  std::string got;
  EXPECT_EQ(ReadAll(in, &got), 0);
  EXPECT_EQ(got, bytes.substr(300));
}

TEST(InputFile, NamesThatAreNotUtf8OpenAsTheyStand) {
  ScratchFolder dir;
  // Latin-1, a lone continuation byte, bytes that are never UTF-8, an overlong slash.
  const std::vector<std::string> names = {"caf\xE9.pgm", "\x80", "\xFF\xFE\xFD", "a\xC0\xAF"};
  for (size_t i = 0; i < names.size(); ++i) WriteBytes(dir / names[i], Pattern(100, i));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    plx::InputFile in;
    ASSERT_EQ(in.Open(dir / names[i]), 0);
    std::string bytes;
    ASSERT_EQ(ReadAll(in, &bytes), 0);
    EXPECT_EQ(bytes, Pattern(100, i));
    plx::FileKind kind;
    EXPECT_EQ(plx::StatPath(dir / names[i], &kind, nullptr), 0);
    EXPECT_EQ(kind, plx::FileKind::kRegular);
  }
}

TEST(InputFile, FolderIsNotAnInput) {
  ScratchFolder dir;
  for (const std::string& path : {dir.path(), dir.path() + "/", std::string("/")}) {
    SCOPED_TRACE(path);
    plx::InputFile in;
    EXPECT_EQ(in.Open(path), EISDIR);
    EXPECT_EQ(in.KnownSize(), -1);
    size_t got = 1;
    char c;
    EXPECT_EQ(in.Read(&c, 1, &got), EBADF);
    EXPECT_EQ(got, 0u);
  }
}

TEST(Errors, RealFailuresGiveStrerrorsTexts) {
  ScratchFolder dir;
  WriteBytes(dir / "file", "x");
  WriteBytes(dir / "private", "x");
  ASSERT_EQ(chmod((dir / "private").c_str(), 0600), 0);
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  const auto open_error = [](const std::string& path) {
    plx::InputFile in;
    return in.Open(path);
  };
  const struct {
    const char* what;
    std::function<int()> call;
    int err;
    const char* text;
  } cases[] = {
      {"missing", [&] { return open_error(dir / "missing"); }, ENOENT, "No such file or directory"},
      {"folder", [&] { return open_error(dir.path()); }, EISDIR, "Is a directory"},
      {"file as folder", [&] { return open_error(dir / "file/x"); }, ENOTDIR, "Not a directory"},
      {"link loop", [&] { return open_error(dir / "loop"); }, ELOOP,
       "Too many levels of symbolic links"},
      {"full device", [] { return plx::WriteToDevice("/dev/full", "x", 1); }, ENOSPC,
       "No space left on device"},
      {"another user's file",
       [&] {
         // Root reads everything; another user does not.
         return systest::RunInChild([&] {
           if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 255;
           return open_error(dir / "private");
         });
       },
       EACCES, "Permission denied"},
      {"too large", [] { return plx::TooLargeError(); }, EFBIG, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int err = c.call();
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(plx::ErrorText(err), c.text);
  }
}

TEST(Streams, DevicesAreWrittenInPlaceAndRegularFilesRefused) {
  ScratchFolder dir;
  const std::string fifo = dir / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = systest::ReadBytes(fifo); });
  EXPECT_EQ(plx::WriteToDevice(fifo, kStream.data(), kStream.size()), 0);
  reader.join();
  EXPECT_EQ(got, kStream);
  EXPECT_EQ(plx::WriteToDevice("/dev/null", "x", 1), 0);
  // A regular file is never overwritten in place: its old tail would stay.
  WriteBytes(dir / "file", "old contents");
  EXPECT_EQ(plx::WriteToDevice(dir / "file", "new", 3), EOPNOTSUPP);
  EXPECT_EQ(systest::ReadBytes(dir / "file"), "old contents");
  EXPECT_EQ(plx::WriteToDevice(dir / "missing", "x", 1), ENOENT);
  EXPECT_EQ(systest::Names(dir.path()), (std::vector<std::string>{"file", "out.fifo"}));
}

}  // namespace

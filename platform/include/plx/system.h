// The Linux services of the command-line renderer that no Win32 call stands for: files
// read whole from anything that can be opened (pipes and devices too), pictures written
// into unnamed files that appear under their name only when complete, file identity,
// cleanup on interrupting signals, and the memory a batch may use. Errors are errno values,
// so that messages can be strerror's texts, the ones a Linux user knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plx {

// strerror's text for an errno value ("Permission denied"), without a line end.
std::string ErrorText(int err);

// The errno value for "the input is larger than the limit a read was given" (EFBIG).
int TooLargeError();

// Which file a path reaches: its device and inode, after following symbolic links.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
  bool operator!=(const FileId& o) const { return !(*this == o); }
};
struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return (size_t)(id.inode * 0x9E3779B97F4A7C15ull ^ (id.device + (id.inode >> 29)));
  }
};

enum class FileKind { kMissing, kRegular, kFolder, kPipe, kCharDevice, kOther };

// One stat of `path` (links followed): its kind, and its identity when it exists. Returns
// 0, or the errno of the failure (ENOENT gives kMissing and returns ENOENT).
int StatPath(const std::string& path, FileKind* kind, FileId* id);

// A file or stream open for reading. Paths are bytes: a name that is not UTF-8 opens as
// it stands.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading: a regular file, a FIFO, a character device, /dev/fd/N (of a
  // pipe, or of a socket, which is read through the descriptor itself). A folder gives
  // EISDIR. 0 or errno.
  int Open(const std::string& path);
  // Reads from standard input (which stays open when this is closed).
  void OpenStandardInput();
  // The bytes left to read when it is a regular file (its size, unless standard input was
  // partly read before), -1 for a pipe, a device or a terminal.
  int64_t KnownSize() const { return size_; }
  // Reads up to `n` bytes into `buffer`; *got 0 at the end. Retries on EINTR. 0 or errno.
  int Read(void* buffer, size_t n, size_t* got);
  void Close();

 private:
  int fd_ = -1;
  bool owned_ = false;
  int64_t size_ = -1;
};

// A new file for `target` that takes its place only when Commit succeeds: until then it
// has no name (O_TMPFILE in the target's folder), so no signal, not even SIGKILL, can
// leave it behind. Where the file system has no unnamed files, it is a hidden named
// temporary beside the target, removed by Discard, by the destructor, and by the handlers
// of InstallInterruptCleanup.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards an uncommitted file
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 0 or errno (for example ENOENT for a missing folder, EACCES, EROFS, EISDIR for a
  // folder). A target that is a symbolic link is followed: the file it reaches is replaced
  // and the link stays. An existing device or FIFO gives EOPNOTSUPP (it is written in place
  // by WriteToDevice instead). The new file keeps the permissions of the one it replaces.
  int Create(const std::string& target);
  // Writes all `n` bytes (retrying short writes and EINTR). 0 or errno (ENOSPC, EFBIG, EIO).
  int Write(const void* data, size_t n);
  // Moves the write position as lseek does (SEEK_SET 0, SEEK_CUR 1, SEEK_END 2), for
  // writers that fill in a header once the rest is written; *position is the new offset.
  // 0 or errno.
  int Seek(int64_t offset, int whence, int64_t* position);
  // Syncs the file's data, puts it in place of the target in one step (readers see the old
  // file or the new, never neither, and another name hard-linked to the old file keeps the
  // old bytes), then syncs the folder. On failure the target is as it was and nothing of
  // ours is left. 0 or errno.
  int Commit();
  // Removes the file (nothing of it stays behind) and leaves the target as it was.
  void Discard();

 private:
  // Gives the unnamed file its hidden temporary name in the folder. 0 or errno.
  int LinkUnnamed();

  int fd_ = -1;
  int folder_ = -1;     // the target's folder, open: every step is relative to it
  std::string target_;  // the target's name in that folder
  std::string named_;   // the hidden temporary's name there, once it has one
  int slot_ = -1;       // its place in the interrupt cleanup's table
};

// Writes all bytes to standard output (fd 1) or to an already existing non-regular file
// such as a device or FIFO (`path`, opened for writing without creating; a regular file
// gives EOPNOTSUPP, it is replaced through OutputFile). 0 or errno.
int WriteStandardOutput(const void* data, size_t n);
int WriteToDevice(const std::string& path, const void* data, size_t n);

// Installs handlers for SIGINT, SIGTERM and SIGHUP: each removes every named temporary
// that an OutputFile still holds, then ends the process with status 128 + the signal's
// number. SIGPIPE is ignored, so a closed pipe is a write error (EPIPE). Call once, early.
void InstallInterruptCleanup();

// Memory the system can give now without swapping (MemAvailable), in bytes; 0 when unknown.
uint64_t AvailableMemory();
// The room left under the address-space limit (RLIMIT_AS) beyond what the process maps
// now, in bytes; UINT64_MAX without a limit.
uint64_t AddressSpaceRoom();

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace plx

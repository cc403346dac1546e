// Files, wildcard search, delete and rename, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kernel/kernel_handles.h"
#include "temp_dir.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace {

using plx_test::TempDir;

// Checks the Win32 file, search, delete and rename calls by their return value, their last error
// and what is then on disk. Tests that touch the disk make their own TempDir, so they don't see
// each other's files, and look at the result through it or std::filesystem rather than through the
// calls under test. open_file narrows CreateFileA to the four arguments that vary, and read_all
// and FindTest::find drain a file or a search. GetLastError has to be read before another call can
// change it. The handle tests also register an object kind of their own to check how the generic
// calls reach it.
HANDLE open_file(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Reads from the current file pointer, not from the start, and leaves the pointer where reading
// stopped. A successful read of 0 bytes is the end of the file; a failed read also ends the loop,
// so the caller just sees a shorter string.
std::string read_all(HANDLE h) {
  std::string out;
  char buf[64];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

// Success and the last error are separate columns because an open can succeed and still report
// something: CREATE_ALWAYS on an existing file opens it and leaves ERROR_ALREADY_EXISTS.
struct DispositionCase {
  DWORD disposition;
  bool exists;
  bool opens;
  DWORD error;           // last error after the call
  const char* contents;  // file contents afterwards; null: no file
};

TEST(CreateFile, DispositionsTable) {
  const DispositionCase cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                 (c.exists ? " existing" : " new"));
    // A new folder for each row, so that a file created by one row can't count as existing in the
    // next.
    TempDir tmp;
    if (c.exists) tmp.write("f", "old");
    // A value no row expects: the rows with ERROR_SUCCESS then prove that a successful open clears
    // the last error instead of leaving it alone.
    SetLastError(12345);
    HANDLE h = open_file(tmp.file("f"), GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    // Saved at once, before the checks and CloseHandle get a chance to change it.
    DWORD err = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_NE(h, nullptr) << "failure is INVALID_HANDLE_VALUE, never null";
    EXPECT_EQ(err, c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contents == nullptr) {
      EXPECT_FALSE(tmp.exists("f"));
    } else {
      EXPECT_EQ(tmp.read("f"), c.contents);
    }
  }
}

TEST(CreateFile, MissingFolderAndBadNames) {
  TempDir tmp;
  // A missing last part of the path is ERROR_FILE_NOT_FOUND, but a missing folder before it is
  // ERROR_PATH_NOT_FOUND, even for dispositions that create files. Dispositions 0 and 6 lie just
  // outside the valid values 1 to 5.
  struct {
    std::string path;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {tmp.file("no/such/f"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {tmp.file("no/f"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {tmp.file("no/f"), OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {tmp.file("f"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {tmp.dir(), OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder is not a file
      {tmp.file("f"), 0, ERROR_INVALID_PARAMETER},
      {tmp.file("f"), 6, ERROR_INVALID_PARAMETER},
      {tmp.file(std::string(300, 'x')), CREATE_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Every row is a failure, so there is no handle to close.
    EXPECT_EQ(open_file(c.path, GENERIC_READ, 0, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A file standing where a folder is expected.
  tmp.write("plain", "x");
  // The name before the slash exists but is a plain file, which counts as a missing path, not a
  // missing file.
  EXPECT_EQ(open_file(tmp.file("plain/f"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // TRUNCATE_EXISTING without write access is refused and leaves the file alone.
  EXPECT_EQ(open_file(tmp.file("plain"), GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(tmp.read("plain"), "x");
  // A null name is a bad parameter, unlike the empty name in the table, which is a path not found.
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CreateFile, ReadWriteAndFilePointer) {
  TempDir tmp;
  HANDLE h = open_file(tmp.file("f"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts at a wrong value so that the 11 below must have come from WriteFile.
  DWORD done = 99;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  // A move by 0 from FILE_CURRENT changes nothing and returns the position, which is how the
  // position is read throughout this test.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 11u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(read_all(h), "world");
  // read_all left the pointer at the end, so 11 - 5 = 6.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_CURRENT), 6u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 11u) << "FILE_END by 0 is the size";

  // Before the start: refused, position unchanged.
  EXPECT_EQ(SetFilePointer(h, -12, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 11u);
  // 7 is none of the three move methods FILE_BEGIN, FILE_CURRENT and FILE_END.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The high part: 2^32 + 3 is beyond 32 bits; it is reported in both halves.
  LONG high = 1;
  // The high part goes in and comes out: 1 x 2^32 + 3 is split into a returned low half of 3 and a
  // high half of 1.
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
  EXPECT_EQ(high, 1);
  // With a high part given, a low half can equal INVALID_SET_FILE_POINTER on success, so callers
  // tell the two apart by the last error, which therefore has to be cleared.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The same position without a high part cannot be reported; the move is refused.
  ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  // Still 1 from the move above, which would put the target 2^32 bytes past the end.
  high = 0;
  ASSERT_EQ(SetFilePointer(h, 0, &high, FILE_END), 11u);
  // 11 + 2147483647 = 2147483658: too big for a signed 32-bit value but fine in a DWORD.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0x7FFFFFFFu + 11u);
  // A second step would reach 4294967305, over the DWORD limit of 4294967295. The next line shows
  // that the position did not move.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0x7FFFFFFFu + 11u);

  // Past the end: the file grows only by a write, with a gap of zeros.
  ASSERT_EQ(SetFilePointer(h, 14, nullptr, FILE_BEGIN), 14u);
  // Moving the pointer alone leaves the size at 11.
  EXPECT_EQ(std::filesystem::file_size(tmp.file("f")), 11u);
  ASSERT_TRUE(WriteFile(h, "!", 1, &done, nullptr));
  // 11 bytes of text, 3 zeros for offsets 11 to 13, then the "!" at 14. The length 15 is given
  // because a string built from the literal alone would stop at its first zero.
  EXPECT_EQ(tmp.read("f"), std::string("hello world\0\0\0!", 15));
  EXPECT_TRUE(FlushFileBuffers(h));
  // At the end, a read succeeds with nothing.
  char c;
  // The pointer is at 15, the new end. read_all depends on this result to stop.
  EXPECT_TRUE(ReadFile(h, &c, 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(CreateFile, AccessIsChecked) {
  TempDir tmp;
  tmp.write("f", "data");
  // Shares reading so that the second handle below can be open beside it. That one in turn has to
  // share writing, because this one already holds write access.
  HANDLE w = open_file(tmp.file("f"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  char buf[4];
  // Not 0, so that the check below proves a refused read resets the count.
  DWORD done = 7;
  EXPECT_FALSE(ReadFile(w, buf, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  HANDLE r =
      open_file(tmp.file("f"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(r, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Flushing counts as a write and needs write access.
  EXPECT_FALSE(FlushFileBuffers(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Uses the handle that may write, so the null buffer is the only thing wrong and the error
  // differs from the access errors above.
  EXPECT_FALSE(WriteFile(w, nullptr, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  EXPECT_TRUE(CloseHandle(w));
  EXPECT_TRUE(CloseHandle(r));
  // None of the refused calls reached the file.
  EXPECT_EQ(tmp.read("f"), "data");
}

TEST(CreateFile, SharingRulesHoldBothWays) {
  TempDir tmp;
  tmp.write("log", "kept");
  // The log manager's open: write access, others may only read.
  HANDLE log = open_file(tmp.file("log"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);
  // An open has to pass both ways: its access must be allowed by the share mode of the handle
  // already open, and its own share mode must allow the access that handle holds. The third row
  // fails the first test, since the log handle shares reading only.
  struct {
    DWORD access, share;
    bool opens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ, false},  // would deny the writer already there
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {0, FILE_SHARE_READ | FILE_SHARE_WRITE, true},  // no access asked: no conflict
  };
  for (const auto& c : cases) {
    HANDLE h = open_file(tmp.file("log"), c.access, c.share, OPEN_EXISTING);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.access << " " << c.share;
    if (h != INVALID_HANDLE_VALUE) {
      // Closed at once so that the next row is judged against the log handle alone.
      CloseHandle(h);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
  }
  // A refused CREATE_ALWAYS must not have emptied the file first.
  EXPECT_EQ(open_file(tmp.file("log"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(tmp.read("log"), "kept");
  // Neither deleting nor renaming a file open without FILE_SHARE_DELETE.
  EXPECT_FALSE(DeleteFileA(tmp.file("log").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA(tmp.file("log").c_str(), tmp.file("log1").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(log));
  // Once closed, the same opens and the delete succeed.
  HANDLE w = open_file(tmp.file("log"), GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // This handle doesn't share deletion either, so it has to go before DeleteFileA.
  CloseHandle(w);
  EXPECT_TRUE(DeleteFileA(tmp.file("log").c_str()));
}

TEST(Handles, StaleWrongAndForeignHandlesFail) {
  TempDir tmp;
  HANDLE h = open_file(tmp.file("f"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(h));
  int local = 0;
  DWORD done;
  char buf[1];
  // A closed handle, null, the invalid value, the address of a local and an arbitrary number. A
  // check that read memory through such a value could crash on the last one.
  HANDLE bad[] = {h, nullptr, INVALID_HANDLE_VALUE, &local, reinterpret_cast<HANDLE>(0x1234)};
  for (HANDLE b : bad) {
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(b, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(b, buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(b, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FlushFileBuffers(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // A find handle is a kernel handle but no file.
  tmp.write("g", "");
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(tmp.file("*").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The handle is live, so it is refused for its kind and not for being stale.
  EXPECT_FALSE(WriteFile(find, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetFilePointer(find, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(WaitForSingleObject(find, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(find)) << "CloseHandle closes every kernel handle kind";
  // CloseHandle already ended the search, so FindClose now sees a stale handle.
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CreateFile, ReadOnlyFiles) {
  TempDir tmp;
  // The attribute binds later opens: this handle keeps the write access it was created with.
  HANDLE h = CreateFileA(tmp.file("ro").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr)) << "the creating handle may write";
  CloseHandle(h);
  // CREATE_NEW is left out because an existing file fails it with ERROR_FILE_EXISTS. CREATE_ALWAYS
  // and TRUNCATE_EXISTING would empty the file if access were checked too late, which the contents
  // check after the loop would catch.
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_EQ(open_file(tmp.file("ro"), GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(tmp.read("ro"), "abc");
  h = open_file(tmp.file("ro"), GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(tmp.file("ro").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // Compared as a whole value: FILE_ATTRIBUTE_NORMAL stands only by itself and must not be mixed
  // in.
  EXPECT_EQ(fd.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  FindClose(find);
  EXPECT_FALSE(DeleteFileA(tmp.file("ro").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// A kind registered by another part of the platform, as the console registers its buffers.
class Recorder : public plx::KernelObject {
 public:
  // A count and not a flag, so that a second close of the same object would show.
  int closes = 0;
  std::string written;
  bool close() override {
    ++closes;
    return true;
  }
  // Only close and write are overridden here; reading is left to the base class, which is why
  // ReadFile on this kind fails with ERROR_INVALID_HANDLE.
  bool write(const void* data, DWORD size, DWORD* done) override {
    written.append(static_cast<const char*>(data), size);
    *done = size;
    return true;
  }
};

TEST(Handles, RegisteredKindsCloseThroughCloseHandle) {
  // The test keeps its own shared reference so that it can still look at the object after
  // CloseHandle.
  auto rec = std::make_shared<Recorder>();
  HANDLE h = plx::register_kernel_object(plx::HandleKind::ConsoleBuffer, rec);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(plx::find_kernel_object_as<Recorder>(h, plx::HandleKind::ConsoleBuffer), rec);
  // The kind has to match as well: a live handle asked for as a File gives null.
  EXPECT_EQ(plx::find_kernel_object(h, plx::HandleKind::File), nullptr);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
  EXPECT_EQ(rec->written, "abc");
  char c;
  EXPECT_FALSE(ReadFile(h, &c, 1, &done, nullptr)) << "not supported by this kind";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_FALSE(FindClose(h)) << "FindClose closes find handles only";
  // The refused FindClose must not have reached the object.
  EXPECT_EQ(rec->closes, 0);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(rec->closes, 1);
  EXPECT_FALSE(CloseHandle(h));
  // Still 1: the second CloseHandle failed on the handle and never called close again.
  EXPECT_EQ(rec->closes, 1);
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
}

TEST(DeleteFile, Results) {
  TempDir tmp;
  tmp.write("f", "x");
  EXPECT_TRUE(DeleteFileA(tmp.file("f").c_str()));
  EXPECT_FALSE(tmp.exists("f"));
  EXPECT_FALSE(DeleteFileA(tmp.file("f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(tmp.file("none/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  std::filesystem::create_directory(tmp.file("sub"));
  EXPECT_FALSE(DeleteFileA(tmp.file("sub").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  tmp.write("ro", "x");
  // A file without write permission counts as read-only. POSIX lets such a file be removed if its
  // folder is writable, so DeleteFileA has to refuse it by its own check.
  std::filesystem::permissions(
      tmp.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_FALSE(DeleteFileA(tmp.file("ro").c_str())) << "a read-only file stays";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(tmp.exists("ro"));
  EXPECT_FALSE(DeleteFileA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MoveFile, NeverReplacesTheTarget) {
  TempDir tmp;
  tmp.write("a", "A");
  tmp.write("b", "B");
  // A plain POSIX rename would silently replace the target, so both files' contents are checked
  // after the refusal.
  EXPECT_FALSE(MoveFileA(tmp.file("a").c_str(), tmp.file("b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(tmp.read("a"), "A");
  EXPECT_EQ(tmp.read("b"), "B");
  EXPECT_TRUE(MoveFileA(tmp.file("a").c_str(), tmp.file("c").c_str()));
  EXPECT_FALSE(tmp.exists("a"));
  EXPECT_EQ(tmp.read("c"), "A");
  EXPECT_FALSE(MoveFileA(tmp.file("a").c_str(), tmp.file("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The source exists, so this error comes from the target's folder.
  EXPECT_FALSE(MoveFileA(tmp.file("c").c_str(), tmp.file("none/d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(tmp.read("c"), "A");
  // Folders move too.
  std::filesystem::create_directory(tmp.file("dir"));
  EXPECT_TRUE(MoveFileA(tmp.file("dir").c_str(), tmp.file("dir2").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("dir2")));
}

TEST(MoveFile, AcrossFileSystems) {
  // /dev/shm is usually a file system of its own, so this moves by copying.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  TempDir tmp;
  // Large enough that a copy which stops short would be noticed in the comparison.
  std::string payload(200000, 'p');
  tmp.write("a", payload);
  // Named after this test's temporary folder to keep the target distinct. The folder path ends in
  // a separator, so parent_path drops that first and filename then gives the folder's own name.
  std::string target =
      "/dev/shm/" + std::filesystem::path(tmp.dir()).parent_path().filename().string();
  // MoveFileA refuses an existing target, so one left by an earlier run would fail the test.
  std::filesystem::remove(target);
  ASSERT_TRUE(MoveFileA(tmp.file("a").c_str(), target.c_str()));
  EXPECT_FALSE(tmp.exists("a"));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload);
  // Back again onto an existing file: refused, both kept.
  tmp.write("b", "B");
  EXPECT_FALSE(MoveFileA(target.c_str(), tmp.file("b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(tmp.read("b"), "B");
  EXPECT_TRUE(std::filesystem::exists(target));
  // The target lies outside the temporary folder, so the test removes it itself.
  std::filesystem::remove(target);
}

TEST(MoveFile, RotatesAFamilyOfNumberedFiles) {
  // Delete the oldest, then shift every file one number up, newest last.
  TempDir tmp;
  // Each file holds its own number, so its contents show where it came from after the moves.
  for (int i = 0; i < 4; ++i) tmp.write("app" + std::to_string(i) + ".log", std::to_string(i));
  // app3.log has to go first: the move of app2.log onto it would be refused.
  DeleteFileA(tmp.file("app3.log").c_str());
  // Highest number first, 2 to 3, 1 to 2, 0 to 1, so that each target name has just been freed.
  // Counting up would run into an existing file at the first move.
  for (int i = 2; i >= 0; --i) {
    EXPECT_TRUE(MoveFileA(tmp.file("app" + std::to_string(i) + ".log").c_str(),
                          tmp.file("app" + std::to_string(i + 1) + ".log").c_str()));
  }
  EXPECT_FALSE(tmp.exists("app0.log"));
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(tmp.read("app" + std::to_string(i) + ".log"), std::to_string(i - 1));
}

// ---- Wildcard search -------------------------------------------------------------------

class FindTest : public ::testing::Test {
 protected:
  // The names cover two digits, no extension, a leading dot, an upper-case variant and characters
  // of several bytes, and the folder sub.log checks that folders match too. PatternsTable lists
  // them all, so a name added here changes its expected results.
  void SetUp() override {
    for (const char* n : {"app0.log", "app1.log", "app12.log", "appx.log", "app.ini", "other.log",
                          "日本語.log", "noext", ".hidden", "App9.log"}) {
      // Five bytes each, which FailuresAndEntryDetails checks as the file size.
      tmp.write(n, "12345");
    }
    std::filesystem::create_directory(tmp.file("sub.log"));
  }

  // Every name a search returns, in the order returned; empty with *error set when
  // FindFirstFileA fails.
  std::vector<std::string> find(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      // Written only on failure; after a successful search the caller's value is unchanged.
      if (error != nullptr) *error = GetLastError();
      return names;
    }
    // FindFirstFileA has already filled in the first match, so it is taken before asking for the
    // next.
    do {
      names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    // FindNextFileA returns FALSE for the end and for an error alike; only this code tells a
    // complete list from one cut short.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_FALSE(FindNextFileA(h, &fd)) << "stays at the end";
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  // GoogleTest builds a new fixture for each test, so files deleted in one test are back in the
  // next.
  TempDir tmp;
};

TEST_F(FindTest, PatternsTable) {
  using V = std::vector<std::string>;
  // The lists are compared in order, which is by byte value: upper case before lower case, and
  // app1.log before app12.log because '.' sorts before '2'. "*.*" also finds noext, which has no
  // dot, but leaves out "." and "..", which "*" returns.
  struct {
    const char* pattern;
    V names;
  } cases[] = {
      {"app*.log", {"app0.log", "app1.log", "app12.log", "appx.log"}},
      {"app?.log", {"app0.log", "app1.log", "appx.log"}},
      {"*.ini", {"app.ini"}},
      {"???.log", {"sub.log", "日本語.log"}},  // one character each, not one byte
      {"*.*",
       {".hidden", "App9.log", "app.ini", "app0.log", "app1.log", "app12.log", "appx.log", "noext",
        "other.log", "sub.log", "日本語.log"}},
      {"*",
       {".", "..", ".hidden", "App9.log", "app.ini", "app0.log", "app1.log", "app12.log",
        "appx.log", "noext", "other.log", "sub.log", "日本語.log"}},
      {"noext", {"noext"}},
      {"*ext", {"noext"}},
      {"a*1*", {"app1.log", "app12.log"}},
      {"App*", {"App9.log"}},  // names are matched by case
      {"*.log*",
       {"App9.log", "app0.log", "app1.log", "app12.log", "appx.log", "other.log", "sub.log",
        "日本語.log"}},
  };
  for (const auto& c : cases) {
    // The folder path already ends in a separator, so the pattern is simply appended.
    EXPECT_EQ(find(tmp.dir() + c.pattern), c.names) << c.pattern;
  }
}

TEST_F(FindTest, FailuresAndEntryDetails) {
  DWORD error = 0;
  EXPECT_TRUE(find(tmp.dir() + "*.txt", &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // app0.log exists, so this fails only because case counts.
  EXPECT_TRUE(find(tmp.dir() + "APP0.LOG", &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(find(tmp.dir() + "missing/*", &error).empty());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(find(tmp.dir(), &error).empty());  // a trailing separator names nothing
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // The folder part is literal: a folder named with a '*' is searched as that name.
  std::filesystem::create_directory(tmp.file("a*b"));
  tmp.write("a*b/x.log", "");
  EXPECT_EQ(find(tmp.dir() + "a*b/*.log"), std::vector<std::string>{"x.log"});

  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((tmp.dir() + "sub.lo?").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "sub.log");
  // Tests the one bit, as other attributes may be set beside it.
  EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFileA((tmp.dir() + "app0.log").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.nFileSizeHigh, 0u);
  // A FILETIME counts 100 ns steps from 1601, so its low half overflows about every 7 minutes and
  // a present-day time has a high half above 0.
  EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);

  EXPECT_EQ(FindFirstFileA(nullptr, &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FindNextFileA(nullptr, &fd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, DeletingDuringTheSearchSkipsNothing) {
  // Log clean-up deletes each match as it goes.
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((tmp.dir() + "app*.log").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::set<std::string> seen;
  do {
    seen.insert(fd.cFileName);
    // Deleted while the search is open and before the next step. cFileName is a bare name, so the
    // folder has to be put in front.
    EXPECT_TRUE(DeleteFileA((tmp.dir() + fd.cFileName).c_str())) << fd.cFileName;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  // All four matches were returned although each was gone before the next was asked for. App9.log
  // is not among them, because of its case.
  EXPECT_EQ(seen, (std::set<std::string>{"app0.log", "app1.log", "app12.log", "appx.log"}));
  DWORD error = 0;
  EXPECT_TRUE(find(tmp.dir() + "app*.log", &error).empty());
}

TEST(FaultInjection, FileCallsFailOnRequest) {
  TempDir tmp;
  PlxFailNext("CreateFileA", ERROR_DISK_FULL);
  EXPECT_EQ(open_file(tmp.file("f"), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // The injected failure has to strike before the file is created, although CREATE_ALWAYS would
  // have made it.
  EXPECT_FALSE(tmp.exists("f"));
  // The same open now works, so the fault covered one call only.
  HANDLE h = open_file(tmp.file("f"), GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  PlxFailNext("WriteFile", ERROR_WRITE_FAULT);
  DWORD done;
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  // Closing is not affected by the failed write.
  EXPECT_TRUE(CloseHandle(h));
  // The file exists from the open but stays empty, so the failed write stored nothing.
  EXPECT_EQ(tmp.read("f"), "");
}

}  // namespace

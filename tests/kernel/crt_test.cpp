// The invalid-parameter handler and the size-limited string, format and path functions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "win32/windows.h"

namespace {

// The handler is a plain function pointer with no context argument, so its results have to go into
// globals.
int g_calls = 0;
bool g_args_null = true;

void counting_handler(const wchar_t* e, const wchar_t* f, const wchar_t* file, unsigned int line,
                      uintptr_t reserved) {
  ++g_calls;
  // Once a call came with another argument the flag stays false until the next SetUp, so one check
  // at the end of a test covers the calls before it.
  g_args_null =
      g_args_null && e == nullptr && f == nullptr && file == nullptr && line == 0 && reserved == 0;
}

// A type of its own, so that EXPECT_THROW can't mistake another exception for the handler's.
struct Thrown {};
// Leaves through the function that rejected the call, which gets no chance to tidy up afterwards.
void throwing_handler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {
  throw Thrown{};
}

// Runs a test with the counting handler installed. Rejected calls then return their error code,
// and the test can check how often the handler was told.
class Crt : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_args_null = true;
    previous_ = _set_invalid_parameter_handler(counting_handler);
  }
  void TearDown() override {
    // Checked before the old handler is put back; the flag covers the whole test.
    EXPECT_TRUE(g_args_null) << "the handler gets five null/zero arguments";
    _set_invalid_parameter_handler(previous_);
  }
  // Calls so far, and resets the count.
  int calls() {
    // Because reading resets it, a check counts the rejections since the last check and not since
    // the start of the test.
    int n = g_calls;
    g_calls = 0;
    return n;
  }

 private:
  _invalid_parameter_handler previous_ = nullptr;
};

TEST(InvalidParameterHandler, SetReturnsThePreviousOne) {
  // This handler was there before the test and goes back at the end. The swaps in between each
  // return the one set just before.
  _invalid_parameter_handler original = _get_invalid_parameter_handler();
  EXPECT_EQ(_set_invalid_parameter_handler(counting_handler), original);
  EXPECT_EQ(_get_invalid_parameter_handler(), counting_handler);
  EXPECT_EQ(_set_invalid_parameter_handler(throwing_handler), counting_handler);
  EXPECT_EQ(_set_invalid_parameter_handler(original), throwing_handler);
  // Without a handler, a rejected call returns its error code instead of ending the process.
  _set_invalid_parameter_handler(nullptr);
  char buf[2];
  // "long" needs 5 bytes and there are 2.
  EXPECT_EQ(strcpy_s(buf, sizeof buf, "long"), ERANGE);
  _set_invalid_parameter_handler(original);
}

// There is no column for the drive, since the table expects it to be empty for these Linux paths.
struct SplitCase {
  const char* path;
  const char* dir;
  const char* fname;
  const char* ext;
};

TEST_F(Crt, SplitPathTable) {
  // The folder runs up to and including the last slash, and the extension starts at the last dot
  // of the name. A dot that begins the name doesn't count, so .profile has no extension and
  // .config.old has .old. The name \"..\" is kept whole.
  const SplitCase cases[] = {
      {"/usr/bin/plexidoscope", "/usr/bin/", "plexidoscope", ""},
      {"/opt/app/stereo.exe", "/opt/app/", "stereo", ".exe"},
      {"/a/b.c/d", "/a/b.c/", "d", ""},
      {"/a/archive.tar.gz", "/a/", "archive.tar", ".gz"},
      {"/home/u/.profile", "/home/u/", ".profile", ""},  // a hidden file, no extension
      {"/home/u/.config.old", "/home/u/", ".config", ".old"},
      {"/x/..", "/x/", "..", ""},
      {"name.txt", "", "name", ".txt"},
      {"a.", "", "a", "."},
      {"/", "/", "", ""},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
      {"a\\b.c", "", "a\\b", ".c"},  // a backslash is part of a Linux file name
      {"/日本/画像.png", "/日本/", "画像", ".png"},
  };
  for (const SplitCase& c : cases) {
    // Filled with text first, so that a part which should be empty has to be written as empty.
    char drive[_MAX_DRIVE] = "Z", dir[_MAX_DIR] = "Z", fname[_MAX_FNAME] = "Z", ext[_MAX_EXT] = "Z";
    ASSERT_EQ(_splitpath_s(c.path, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, ext,
                           sizeof ext),
              0)
        << c.path;
    EXPECT_STREQ(drive, "") << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
    // Joining the parts gives the path back.
    char joined[_MAX_PATH];
    // This works because the folder keeps its slash and the extension its dot, so nothing is added
    // twice.
    ASSERT_EQ(_makepath_s(joined, drive, dir, fname, ext), 0);
    EXPECT_STREQ(joined, c.path);
  }
  EXPECT_EQ(calls(), 0);
}

TEST_F(Crt, SplitPathErrors) {
  // Small sizes, so that a name of 8 bytes or a folder of 16 is already one too long with the
  // terminator.
  char drive[3], dir[16], fname[8], ext[8];
  auto prefill = [&] {
    std::strcpy(drive, "Z");
    std::strcpy(dir, "ZZ");
    std::strcpy(fname, "ZZ");
    std::strcpy(ext, "ZZ");
  };
  auto all_empty = [&] { return !drive[0] && !dir[0] && !fname[0] && !ext[0]; };
  // Fits exactly: "stereo1" is 7 bytes plus the terminator.
  prefill();
  EXPECT_EQ(_splitpath_s("/d/stereo1.e", drive, 3, dir, 16, fname, 8, ext, 8), 0);
  EXPECT_STREQ(fname, "stereo1");
  EXPECT_EQ(calls(), 0);
  // One byte too long: every buffer is emptied, ERANGE, the handler is told.
  prefill();
  errno = 0;
  EXPECT_EQ(_splitpath_s("/d/stereo12.e", drive, 3, dir, 16, fname, 8, ext, 8), ERANGE);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_TRUE(all_empty());
  EXPECT_EQ(calls(), 1);
  prefill();
  // The folder is 20 bytes long. The name \"x\" would fit, but it is emptied as well.
  EXPECT_EQ(_splitpath_s("/a/very/long/folder/x", drive, 3, dir, 16, fname, 8, ext, 8), ERANGE);
  EXPECT_TRUE(all_empty());
  EXPECT_EQ(calls(), 1);
  // Unwanted parts: null with size 0.
  EXPECT_EQ(_splitpath_s("/d/x.y", nullptr, 0, dir, 16, nullptr, 0, ext, 8), 0);
  EXPECT_STREQ(ext, ".y");
  EXPECT_EQ(calls(), 0);
  // A null path, a buffer missing for a size, and a size missing for a buffer. Pointer and size
  // must be given together or left out together.
  struct {
    const char* path;
    char* buf;
    size_t size;
  } invalid[] = {{nullptr, fname, 8}, {"/d/x", nullptr, 8}, {"/d/x", fname, 0}};
  for (const auto& c : invalid) {
    prefill();
    errno = 0;
    EXPECT_EQ(_splitpath_s(c.path, drive, 3, dir, 16, c.buf, c.size, ext, 8), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(calls(), 1);
    // The folder's own arguments were fine. It is emptied because the call failed as a whole.
    EXPECT_STREQ(dir, "");
  }
}

// A colon follows the drive, a slash is added to a folder that lacks one, and a dot goes before an
// extension that lacks one. Null and empty parts add nothing, so \"d\" and \"e\" without a name
// give \"d/.e\".
TEST_F(Crt, MakePath) {
  struct {
    const char *drive, *dir, *fname, *ext, *out;
  } cases[] = {
      {"", "/opt/app/", "stereo", "ini", "/opt/app/stereo.ini"},
      {nullptr, "/opt/app", "stereo", ".ini", "/opt/app/stereo.ini"},
      {nullptr, nullptr, "f", nullptr, "f"},
      {nullptr, "", "", "", ""},
      {nullptr, "d", nullptr, "e", "d/.e"},
      {"c", nullptr, "f", "txt", "c:f.txt"},
  };
  for (const auto& c : cases) {
    char out[64] = "Z";
    EXPECT_EQ(_makepath_s(out, sizeof out, c.drive, c.dir, c.fname, c.ext), 0);
    EXPECT_STREQ(out, c.out);
  }
  char small[8] = "Z";
  EXPECT_EQ(_makepath_s(small, sizeof small, nullptr, "/d/", "ab", "e"), 0);  // 7 + NUL
  EXPECT_STREQ(small, "/d/ab.e");
  EXPECT_EQ(calls(), 0);
  std::strcpy(small, "Z");
  // One letter more makes 8 characters, and the terminator no longer fits.
  EXPECT_EQ(_makepath_s(small, sizeof small, nullptr, "/d/", "abc", "e"), ERANGE);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(_makepath_s(nullptr, 8, nullptr, "/d/", "a", "e"), EINVAL);
  std::strcpy(small, "Z");
  // With size 0 not even a terminator may be written, so the old text must stay.
  EXPECT_EQ(_makepath_s(small, 0, nullptr, "/d/", "a", "e"), EINVAL);
  EXPECT_STREQ(small, "Z") << "size 0: nothing written";
  EXPECT_EQ(calls(), 2);
}

TEST_F(Crt, SprintfIsAllOrNothing) {
  char buf[8];
  // The result counts the characters without the terminator.
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%d-%s", 12, "abc"), 6);
  EXPECT_STREQ(buf, "12-abc");
  EXPECT_EQ(sprintf_s(buf, "%s", "1234567"), 7);  // the array form knows the size
  EXPECT_EQ(calls(), 0);
  std::strcpy(buf, "Z");
  errno = 0;
  // Eight characters need nine bytes.
  EXPECT_EQ(sprintf_s(buf, "%s", "12345678"), -1);
  EXPECT_STREQ(buf, "") << "no truncated prefix";
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(calls(), 1);
  int n = 0;
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%n", &n), -1) << "%n is refused";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(sprintf_s(buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(sprintf_s(nullptr, 8, "x"), -1);
  EXPECT_EQ(sprintf_s(buf, 0, "x"), -1);
  // The four are %n, the null format, the null buffer and the size 0.
  EXPECT_EQ(calls(), 4);
  // %% prints a percent sign, and the n after it is plain text. 1.25 lies exactly between two
  // results and rounds to the even 1.2, which is padded to five places. That makes 7 characters,
  // the most the buffer holds.
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%%n%5.1f", 1.25), 7) << "a literal %n is fine";
  EXPECT_STREQ(buf, "%n  1.2");
}

// count is the limit passed to the call, and handler says whether the call counts as an error that
// is reported.
struct SnCase {
  size_t count;
  const char* text;
  int result;
  const char* out;
  bool handler;
};

TEST_F(Crt, SnprintfTable) {
  // The buffer has 8 bytes, so _TRUNCATE leaves 7 for text. The Japanese characters take 3 bytes
  // each: two make 6, and a third would need 9. With the \"a\" in front, 1 + 3 + 3 fills the 7
  // exactly.
  const SnCase cases[] = {
      {3, "abc", 3, "abc", false},
      {3, "abcdef", -1, "abc", false},  // count < size: the prefix, no report
      {10, "abcdefg", 7, "abcdefg", false},
      {10, "abcdefgh", -1, "", true},  // count >= size and no room: reported
      {8, "abcdefgh", -1, "", true},
      {_TRUNCATE, "abcdefgh", -1, "abcdefg", false},
      {_TRUNCATE, "abc", 3, "abc", false},
      {0, "abc", -1, "", false},
      {_TRUNCATE, "日本語", -1, "日本", false},  // 9 bytes into 7: no half character
      {4, "日本語", -1, "日", false},
      {7, "a日本語", -1, "a日本", false},
  };
  for (const SnCase& c : cases) {
    char buf[8] = "ZZZZZZZ";
    errno = 0;
    EXPECT_EQ(_snprintf_s(buf, sizeof buf, c.count, "%s", c.text), c.result)
        << c.text << " " << c.count;
    // A truncation sets STRUNCATE, a reported overflow ERANGE, a full result nothing.
    int expected_errno = c.handler ? ERANGE : (c.result < 0 && c.count != 0) ? STRUNCATE : 0;
    // A count of 0 stands apart: the result is -1, but errno stays 0.
    EXPECT_EQ(errno, expected_errno) << c.text << " " << c.count;
    EXPECT_STREQ(buf, c.out) << c.text << " " << c.count;
    EXPECT_EQ(calls(), c.handler ? 1 : 0) << c.text << " " << c.count;
  }
  // No buffer and no size is a valid request for nothing. A null buffer with a size is rejected.
  EXPECT_EQ(_snprintf_s(nullptr, 0, 0, "%s", "x"), 0);
  EXPECT_EQ(_snprintf_s(nullptr, 8, 3, "%s", "x"), -1);
  char buf[8];
  EXPECT_EQ(_snprintf_s(buf, 8, 3, nullptr), -1);
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(_snprintf_s(buf, _TRUNCATE, "%d", 123456789), -1);
  EXPECT_STREQ(buf, "1234567");
}

TEST_F(Crt, StrcpyAndStrcat) {
  char buf[4] = "ZZZ";
  EXPECT_EQ(strcpy_s(buf, "abc"), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(strcpy_s(buf, "abcd"), ERANGE);
  EXPECT_STREQ(buf, "") << "no truncated copy";
  std::strcpy(buf, "ZZZ");
  EXPECT_EQ(strcpy_s(buf, nullptr), EINVAL);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(strcpy_s(nullptr, 4, "a"), EINVAL);
  std::strcpy(buf, "ZZZ");
  // Size 0 gives ERANGE here, where _makepath_s gives EINVAL. The buffer is left as it was in
  // both.
  EXPECT_EQ(strcpy_s(buf, 0, "a"), ERANGE);
  EXPECT_STREQ(buf, "ZZZ");
  // The four are the long text, the null source, the null target and the size 0.
  EXPECT_EQ(calls(), 4);

  char cat[8] = "ab";
  // 2 + 5 characters and the terminator fill the 8 bytes.
  EXPECT_EQ(strcat_s(cat, "cdefg"), 0);
  EXPECT_STREQ(cat, "abcdefg");
  EXPECT_EQ(strcat_s(cat, "h"), ERANGE);
  // A failed append also drops the text that was there before.
  EXPECT_STREQ(cat, "");
  std::memset(cat, 'x', sizeof cat);  // no terminator inside its size
  EXPECT_EQ(strcat_s(cat, "h"), EINVAL);
  EXPECT_EQ(cat[0], '\0');
  EXPECT_EQ(strcat_s(cat, nullptr), EINVAL);
  EXPECT_EQ(calls(), 3);
}

TEST_F(Crt, StrncpyTable) {
  // size is what the call is told and may be less than the real 8 bytes. A count of 3 into 4 bytes
  // fits with the terminator, while 4 is an error even though _TRUNCATE would cut the same text.
  // STRUNCATE is returned just when something was cut off.
  struct {
    size_t size;
    const char* src;
    size_t count;
    errno_t result;
    const char* out;
    bool handler;
  } cases[] = {
      {8, "abcdef", 3, 0, "abc", false},
      {8, "abc", 10, 0, "abc", false},
      {4, "abcdef", 3, 0, "abc", false},
      {4, "abcdef", 4, ERANGE, "", true},
      {4, "abcdef", _TRUNCATE, STRUNCATE, "abc", false},
      {4, "abc", _TRUNCATE, 0, "abc", false},
      {4, "abc", 0, 0, "", false},
      {8, "日本語", 4, 0, "日", false},  // 4 bytes end inside 本: stop before it
      {8, "日本語", _TRUNCATE, STRUNCATE, "日本", false},
      {8, nullptr, 3, EINVAL, "", true},
  };
  for (const auto& c : cases) {
    char buf[8] = "ZZZZZZZ";
    EXPECT_EQ(strncpy_s(buf, c.size, c.src, c.count), c.result) << c.size << " " << c.count;
    EXPECT_STREQ(buf, c.out) << c.size << " " << c.count;
    EXPECT_EQ(calls(), c.handler ? 1 : 0);
  }
  // Nothing to write to and nothing asked for is a success. A null target with a size is the one
  // rejection counted below.
  EXPECT_EQ(strncpy_s(nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(strncpy_s(nullptr, 4, "a", 1), EINVAL);
  EXPECT_EQ(calls(), 1);
}

// An exception from the handler skips whatever the function would do after the call. The buffers
// must therefore be emptied before the handler runs, and the checks after each throw show that
// they were.
TEST(CrtThrowingHandler, BuffersAreInTheirErrorStateWhenTheHandlerThrows) {
  _invalid_parameter_handler previous = _set_invalid_parameter_handler(throwing_handler);
  char buf[4] = "ZZZ";
  EXPECT_THROW(sprintf_s(buf, "%s", "toolong"), Thrown);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "ZZZ");
  EXPECT_THROW(strcpy_s(buf, "toolong"), Thrown);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "ZZZ");
  EXPECT_THROW(_snprintf_s(buf, sizeof buf, 10, "%s", "toolong"), Thrown);
  EXPECT_STREQ(buf, "");
  char dir[4] = "ZZZ", name[4] = "ZZZ";
  // Both parts are too long for 4 bytes: \"/dir/\" has 5 characters, and \"file\" lacks room for
  // its terminator.
  EXPECT_THROW(_splitpath_s("/dir/file", nullptr, 0, dir, 4, name, 4, nullptr, 0), Thrown);
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(name, "");
  char path[4] = "ZZZ";
  EXPECT_THROW(_makepath_s(path, nullptr, "/dir/", "file", "x"), Thrown);
  EXPECT_STREQ(path, "");
  // Truncation asked for is no error: nothing is thrown.
  EXPECT_EQ(_snprintf_s(buf, _TRUNCATE, "%s", "toolong"), -1);
  EXPECT_STREQ(buf, "too");
  // This test has no fixture to restore the handler, so it does so itself.
  _set_invalid_parameter_handler(previous);
}

}  // namespace

/*
 * Drives the log manager through real files in a temporary folder and reads them back byte by
 * byte. A log opens its file on the first entry, which shifts older files up by one number and
 * deletes those at or beyond the file count; closing it makes the next entry do this again. The
 * fixture's reader closes the log first, so entries written after a read land in a new file 0.
 * Clock, program path and system call failures are replaced through process-wide test hooks, which
 * the fixture resets after each test. The last tests cover the global log's lifetime during
 * process exit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "klog.h"
#include "win32/testing.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, and readers that check the line format on the way.
class LogTest : public testing::Test {
 protected:
  // The folder name holds the process id and the test's name, so test processes running side by
  // side do not share files. Leftovers are removed first, since old numbered files would change
  // what rotation does.
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("klog_" + std::to_string(getpid()) + "_" +
                                        info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The trailing slash is needed because file names are appended directly to this prefix.
    prefix_ = dir_.string() + "/";
    // The literal 0 selects the overload with a numeric threshold, not the one taking a level
    // name, where a null name would silence the log.
    log_.Setup(prefix_.c_str(), "plx", 10, 0);
  }
  // The log is closed before its folder is deleted, and the hooks are cleared because they would
  // otherwise leak into the next test.
  void TearDown() override {
    log_.Close();
    PlxFaultReset();
    PlxSetTestLocalTime(nullptr);
    PlxSetTestModuleFileName(nullptr);
    fs::remove_all(dir_);
  }

  std::string PathOf(const std::string& name) const { return prefix_ + name; }
  // Number 0 is the newest file, and higher numbers are older.
  std::string FileOf(int n) const { return PathOf("plx" + std::to_string(n) + ".log"); }
  bool Exists(const std::string& name) const { return fs::exists(PathOf(name)); }
  // The temporary stream is destroyed at the end of the statement, so the content is flushed and
  // the file closed before the caller goes on.
  void Touch(const std::string& name, const std::string& content = "x") const {
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }

  // Binary mode keeps CR LF visible to the tests. A file that does not exist reads as an empty
  // string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // True when `line` (without its CR LF) starts with "YYYY/MM/DD hh:mm:ss.mmm ".
  static bool HasTimestamp(const std::string& line) {
    // In the shape a d stands for any digit and every other character for itself. The 24
    // characters are the 23 of the stamp and the space after it.
    static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddd ";
    // Keeps the loop below from indexing past the end of a short line.
    if (line.size() < 24) return false;
    for (int i = 0; i < 24; ++i) {
      if (kShape[i] == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != kShape[i])
        return false;
    }
    return true;
  }

  // The messages of log file n: every line must end in CR LF and carry a timestamp.
  std::vector<std::string> Messages(int n, std::vector<std::string>* stamps = nullptr) {
    // Closing has a side effect that callers depend on: the next entry opens a new file 0 and
    // moves the one read here to file 1. Reading several numbers in a row without logging in
    // between shifts nothing.
    log_.Close();
    const std::string text = ReadFile(FileOf(n));
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        // Without a terminator there is no next line to go to, so the rest is reported and the
        // loop ends.
        ADD_FAILURE() << "unterminated line: " << text.substr(start);
        break;
      }
      const std::string line = text.substr(start, end - start);
      EXPECT_TRUE(HasTimestamp(line)) << line;
      // The limit of 511 bytes includes the CR LF, hence the + 2.
      EXPECT_LE(end + 2 - start, 511u) << "line longer than 511 bytes";
      // Drops the stamp and its space. A line shorter than that has already failed the timestamp
      // check and is kept whole, because substr would throw past the end.
      out.push_back(line.size() >= 24 ? line.substr(24) : line);
      if (stamps) stamps->push_back(line.substr(0, 23));
      start = end + 2;
    }
    return out;
  }

  static std::string SystemText(DWORD code) {
    // Zeroed, so a code for which no text is written gives an empty string.
    char text[1024] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    return text;
  }

  fs::path dir_;
  std::string prefix_;
  // Built with names taken from the test program's path. SetUp points it at the test folder before
  // anything is logged, so no file appears beside the program.
  CKLogManager log_;
};

using Strings = std::vector<std::string>;

TEST_F(LogTest, LineIsLocalTimestampMessageAndCrLf) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  log_.Log(LOG_INFO, "***** Application start.");
  SYSTEMTIME after;
  GetLocalTime(&after);
  log_.Close();
  const std::string text = ReadFile(FileOf(0));
  // 24 bytes of stamp and space, 24 of message and 2 of CR LF make 50.
  ASSERT_EQ(text.size(), 24u + 24u + 2u) << text;
  EXPECT_EQ(text.substr(23), " ***** Application start.\r\n");
  auto stamp = [](const SYSTEMTIME& t) {
    char s[64];
    std::snprintf(s, sizeof s, "%04d/%02d/%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return std::string(s);
  };
  // The fields have fixed widths and run from year to millisecond, so comparing the strings
  // compares the times.
  EXPECT_GE(text.substr(0, 23), stamp(before));
  EXPECT_LE(text.substr(0, 23), stamp(after));
  // The path is still reported after the log has been closed.
  EXPECT_EQ(std::string(log_.GetCurrentPath()), FileOf(0));
}

TEST_F(LogTest, TimestampFieldsArePaddedToWidth) {
  SYSTEMTIME t = {};
  t.wYear = 2020;
  t.wMonth = 3;
  t.wDayOfWeek = 1;
  t.wDay = 2;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 3;
  t.wMilliseconds = 7;
  PlxSetTestLocalTime(&t);
  log_.Log(LOG_INFO, "***** Application start.");
  log_.Close();
  EXPECT_EQ(ReadFile(FileOf(0)), "2020/03/02 09:05:03.007 ***** Application start.\r\n");
}

TEST_F(LogTest, FileNamesFollowTheProgramPath) {
  struct Case {
    std::string path;
    std::string directory;
    std::string base;
  };
  // 80 characters of three bytes are 240 bytes, so the folder "/opt/.../" has 246: long and not
  // ASCII, but it still fits. The 302-byte folder in the last case does not, and then the base
  // name stays empty too.
  std::string kana;
  for (int i = 0; i < 80; ++i) kana += "あ";
  const Case cases[] = {
      {"/opt/plexi/plexidoscope", "/opt/plexi/", "plexidoscope"},
      {"/opt/plexi/plexi.bin", "/opt/plexi/", "plexi"},
      {"/usr/bin/a.b.c", "/usr/bin/", "a.b"},
      {"plexi", "", "plexi"},
      {"/opt/" + kana + "/p", "/opt/" + kana + "/", "p"},
      {"/x/" + std::string(255, 'n'), "/x/", std::string(255, 'n')},
      {"/" + std::string(300, 'd') + "/prog", "", ""},  // the folder does not fit
  };
  for (const Case& c : cases) {
    // Set before the manager is built, since without a Setup call its names come from the program
    // path. The base name loses only its last extension, so a.b.c gives a.b.
    PlxSetTestModuleFileName(c.path.c_str());
    CKLogManager fresh;
    EXPECT_EQ(std::string(fresh.GetDirectory()), c.directory) << c.path;
    EXPECT_EQ(std::string(fresh.GetBaseName()), c.base) << c.path;
  }
  // With the defaults the files lie beside the program and are named after it.
  const std::string program = PathOf("plexidoscope");
  PlxSetTestModuleFileName(program.c_str());
  CKLogManager beside;
  beside.Log(LOG_INFO, "beside the program");
  beside.Close();
  EXPECT_EQ(ReadFile(PathOf("plexidoscope0.log")).substr(24), "beside the program\r\n");
}

TEST_F(LogTest, DefaultsComeFromTheProgramPath) {
  CKLogManager fresh;
  // The link names the running program, which gives an expected value that does not come from the
  // code under test. The current path is empty because no file has been opened yet.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(std::string(fresh.GetDirectory()), exe.parent_path().string() + "/");
  EXPECT_EQ(std::string(fresh.GetBaseName()), exe.stem().string());
  EXPECT_STREQ(fresh.GetCurrentPath(), "");
  EXPECT_EQ(fresh.GetFileCount(), 10);
  EXPECT_EQ(fresh.GetThreshold(), 0);
}

TEST_F(LogTest, UnreadableProgramPathLeavesNamesEmpty) {
  PlxFailNext("GetModuleFileNameA", ERROR_INSUFFICIENT_BUFFER);
  CKLogManager fresh;
  EXPECT_STREQ(fresh.GetDirectory(), "");
  EXPECT_STREQ(fresh.GetBaseName(), "");
}

TEST_F(LogTest, TwelveRotationsKeepTheTenNewest) {
  for (int run = 0; run < 12; ++run) {
    // Run r ends up in file 11 - r: run 11 in file 0 and run 2 in file 9, while runs 0 and 1 have
    // been pushed out.
    log_.Setup(prefix_.c_str(), "plx", 10, 0);  // closes: the next entry rotates
    log_.Log(LOG_INFO, "run %d", run);
  }
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(Messages(n), Strings{"run " + std::to_string(11 - n)}) << "file " << n;
  }
  EXPECT_FALSE(Exists("plx10.log"));
  EXPECT_FALSE(Exists("plx11.log"));
}

TEST_F(LogTest, FirstEntryShiftsThePreviousRunsFiles) {
  for (int n = 0; n < 10; ++n)
    Touch("plx" + std::to_string(n) + ".log", "old " + std::to_string(n));
  log_.Log(LOG_INFO, "new");
  // The file is already open, so this entry is appended without a second shift. Old 0 to old 8
  // move up by one, and old 9 would become number 10 and is dropped.
  log_.Log(LOG_INFO, "same run");
  EXPECT_EQ(Messages(0), (Strings{"new", "same run"}));
  for (int n = 1; n < 10; ++n) EXPECT_EQ(ReadFile(FileOf(n)), "old " + std::to_string(n - 1));
  EXPECT_FALSE(Exists("plx10.log"));
}

TEST_F(LogTest, HugeFileCountRotatesOnlyTheFilesPresent) {
  Touch("plx0.log", "old 0");
  Touch("plx1.log", "old 1");
  // Its number reads as 1, but rotation goes by the exact names it writes itself, so this file is
  // neither moved nor overwritten.
  Touch("plx01.log", "not a rotated name");
  // With this count, work done for each possible number would take far too long; only files that
  // exist may cost time.
  log_.Setup(prefix_.c_str(), "plx", INT_MAX, 0);
  log_.Log(LOG_INFO, "new");
  EXPECT_EQ(Messages(0), Strings{"new"});
  EXPECT_EQ(ReadFile(FileOf(1)), "old 0");
  EXPECT_EQ(ReadFile(FileOf(2)), "old 1");
  EXPECT_EQ(ReadFile(PathOf("plx01.log")), "not a rotated name");
  EXPECT_FALSE(Exists("plx3.log"));
}

TEST_F(LogTest, RemoveOldFilesReadsTheNumberAfterTheBaseName) {
  struct Case {
    const char* name;
    int count;
    bool removed;
  };
  // The number is read after optional blanks and a sign, up to the first character that is not a
  // digit, and the file goes if it is at least the count. So " 15" is 15 and "+11a" is 11, both
  // removed for 10; "-20" is kept, and a number too big for an int counts as large.
  const Case cases[] = {
      {"plx12.log", 10, true},    {"plx10.log", 10, true},
      {"plx9.log", 10, false},    {"plxx.log", 10, false},  // no digits: 0
      {"plx 15.log", 10, true},   {"plx+11a.log", 10, true},
      {"plx-20.log", 10, false},  {"plx99999999999999999999.log", 10, true},
      {"plx3.log", 2, true},      {"plx1.log", 2, false},
      {"other12.log", 10, false}, {"plx12.txt", 10, false},
  };
  for (const Case& c : cases) {
    Touch(c.name);
    log_.RemoveOldFiles(c.count);
    // The two flags must be opposites: a file that should be removed must not exist.
    EXPECT_NE(Exists(c.name), c.removed) << c.name << " with count " << c.count;
    // Clears a file that was kept, so each case begins with an empty folder.
    fs::remove(PathOf(c.name));
  }
}

TEST_F(LogTest, FirstOpenRemovesFilesBeyondTheCount) {
  Touch("plx12.log");
  // No digits read as 0, which is below 10, so this file survives the cleanup while number 12 does
  // not.
  Touch("plxx.log");
  log_.Log(LOG_INFO, "entry");
  EXPECT_FALSE(Exists("plx12.log"));
  EXPECT_TRUE(Exists("plxx.log"));
  EXPECT_EQ(Messages(0), Strings{"entry"});
}

TEST_F(LogTest, FileCountZeroLogsNothingAndRemovesEveryNumberedFile) {
  for (const char* name : {"plx0.log", "plx5.log", "plxx.log", "plx-1.log"}) Touch(name);
  // With a count of 0 any number from 0 up is beyond the limit, including plxx.log, which reads as
  // 0. Only -1 stays below it.
  log_.Setup(prefix_.c_str(), "plx", 0, 0);
  // Open reports success although no file is created, as the checks for plx0.log show.
  EXPECT_EQ(log_.Open(), 0);
  log_.Log(LOG_INFO, "lost");
  EXPECT_FALSE(Exists("plx0.log"));
  EXPECT_FALSE(Exists("plx5.log"));
  EXPECT_FALSE(Exists("plxx.log"));
  EXPECT_TRUE(Exists("plx-1.log"));
  // Put there after the first cleanup to show that a later entry cleans again, since the log never
  // counts as open.
  Touch("plx3.log");
  log_.Print("again");
  EXPECT_FALSE(Exists("plx3.log"));
}

TEST_F(LogTest, FourThreadsWriteWholeLinesInTimestampOrder) {
  const int kThreads = 4;
  const int kLines = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes t while the thread is
    // running.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) log_.Log(LOG_INFO, "thread %d line %05d end", t, i);
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<std::string> stamps;
  const Strings messages = Messages(0, &stamps);
  ASSERT_EQ(messages.size(), static_cast<size_t>(kThreads * kLines));
  // The next line number expected from each thread. Lines of different threads may mix freely, but
  // each thread's own must come in sequence without gaps.
  int next[kThreads] = {};
  for (size_t i = 0; i < messages.size(); ++i) {
    int t = -1;
    int n = -1;
    char rest[8] = {};
    ASSERT_EQ(std::sscanf(messages[i].c_str(), "thread %d line %d %7s", &t, &n, rest), 3)
        << messages[i];
    // Checked before t is used as an index into next.
    ASSERT_TRUE(t >= 0 && t < kThreads) << messages[i];
    char expect[64];
    std::snprintf(expect, sizeof expect, "thread %d line %05d end", t, next[t]);
    ASSERT_EQ(messages[i], expect);  // whole, and each thread's lines in its own order
    ++next[t];
    if (i > 0) {
      // Equal stamps are allowed, since many lines fall into one millisecond. A smaller one would
      // mean that the time was taken outside the lock that orders the writes.
      ASSERT_LE(stamps[i - 1], stamps[i]) << "line " << i;
    }
  }
}

TEST_F(LogTest, UnwritableFolderDropsEntriesSilently) {
  Touch("blocker");  // a file where a folder should be: no one can create files in it
  const std::string bad = PathOf("blocker/");
  log_.Setup(bad.c_str(), "plx", 10, 0);
  EXPECT_NE(log_.Open(), 0);
  log_.Log(LOG_ERROR, "dropped");
  log_.PrintDump("dump", reinterpret_cast<const unsigned char*>("ab"), 2);
  log_.LogSystemError(LOG_ERROR, "kcg", 1, ERROR_ACCESS_DENIED);
  // The file in the way must keep its single byte, so none of the three entry kinds wrote to it.
  EXPECT_EQ(ReadFile(PathOf("blocker")), "x");

  // Each entry tries again: once the folder can be written, logging resumes.
  const std::string later = PathOf("later/");
  log_.Setup(later.c_str(), "plx", 10, 0);
  log_.Log(LOG_INFO, "before the folder exists");
  fs::create_directory(dir_ / "later");
  log_.Log(LOG_INFO, "after");
  log_.Close();
  // The entry made before the folder existed is lost and not stored for later; only the one after
  // it is in the file.
  EXPECT_EQ(ReadFile(later + "plx0.log").substr(24), "after\r\n");
}

TEST_F(LogTest, FailedOpenReportsTheErrorAndTheNextEntryRetries) {
  PlxFailNext("CreateFileA", ERROR_ACCESS_DENIED);
  // Open returns the system error itself, not a general failure value.
  EXPECT_EQ(log_.Open(), static_cast<int>(ERROR_ACCESS_DENIED));
  // Each planned failure hits one call, so the first entry is lost and the second opens the file
  // without any reset.
  PlxFailNext("CreateFileA", ERROR_SHARING_VIOLATION);
  log_.Log(LOG_INFO, "lost");
  log_.Log(LOG_INFO, "kept");
  EXPECT_EQ(Messages(0), Strings{"kept"});
}

TEST_F(LogTest, ThresholdByName) {
  struct Case {
    const char* name;
    int threshold;
  };
  // Names must match exactly, including case. Anything else, an empty or null name among them,
  // gives INT_MAX, which is above every level and shuts out filtered entries.
  const Case cases[] = {{"DEBUG", 1},         {"INFO", 2},       {"WARN", 3},       {"ERROR", 4},
                        {"FATAL", 5},         {"NONE", INT_MAX}, {"info", INT_MAX}, {"", INT_MAX},
                        {"WARNING", INT_MAX}, {nullptr, INT_MAX}};
  for (const Case& c : cases) {
    log_.Setup(prefix_.c_str(), "plx", 10, c.name);
    EXPECT_EQ(log_.GetThreshold(), c.threshold) << (c.name ? c.name : "null");
    // The short overload changes only count and threshold, and must translate names the same way
    // as the long one.
    log_.Setup(3, c.name);
    EXPECT_EQ(log_.GetThreshold(), c.threshold) << (c.name ? c.name : "null");
  }
}

// Every level-filtered operation at `level`, each with a message naming it.
void LogEverything(CKLogManager& log, int level) {
  static const unsigned char kByte[] = {0x01};
  // Six entries follow, each carrying the level in its text, so a test can tell from the file
  // which calls passed the filter and in which order.
  const std::string at = " at " + std::to_string(level);
  log.Log(level, "Log%s", at.c_str());
  log.LogSource(level, "src", 1, "LogSource%s", at.c_str());
  log.LogSourceText(level, "src", 2, ("LogSourceText" + at).c_str());
  log.LogSystemError(level, "src", 3, 0x2000ABCD);  // a code without text
  log.Dump(level, ("Dump" + at).c_str(), kByte, 1);
  // The cast selects the overload for untyped data; the call above uses the one for bytes.
  log.Dump(level, ("Dump2" + at).c_str(), static_cast<const void*>(kByte), 1);
}

TEST_F(LogTest, UnknownLevelNamesSilenceFilteredEntriesButNotPrint) {
  for (const char* name : {"NONE", "bogus"}) {
    log_.Setup(prefix_.c_str(), "plx", 10, name);
    // Nothing from these calls may reach the file, whose first line must come from Print, which
    // has no level to filter by.
    for (int level = 0; level <= 5; ++level) LogEverything(log_, level);
    log_.Print("print %d", 1);
    log_.PrintDump("pd", reinterpret_cast<const unsigned char*>("\x7f"), 1);
    EXPECT_EQ(Messages(0), (Strings{"print 1", "pd 7F"})) << name;
  }
}

TEST_F(LogTest, LevelFilteringAndPrefixedLevelRange) {
  log_.Setup(prefix_.c_str(), "plx", 4, 0);
  // The short overload takes count and threshold, and -1 leaves the count at 4.
  log_.Setup(-1, 3);
  EXPECT_EQ(log_.GetFileCount(), 4);  // a negative count keeps the count
  log_.Log(LOG_INFO, "info");
  log_.Log(LOG_WARN, "warn");
  EXPECT_EQ(Messages(0), Strings{"warn"});

  // Threshold 0: Log and Dump take any level that passes it; the prefixed operations
  // only 1 to 5.
  log_.Setup(-1, 0);
  // Level -1 is below the threshold of 0 and writes nothing. Levels 0 and 6 pass it but have no
  // level name, so only Log and the two Dump calls write: three lines each.
  for (int level : {-1, 0, 6}) LogEverything(log_, level);
  EXPECT_EQ(Messages(0), (Strings{"Log at 0", "Dump at 0 01", "Dump2 at 0 01", "Log at 6",
                                  "Dump at 6 01", "Dump2 at 6 01"}));

  // Levels 4 and 5 pass with all six calls each, 12 lines in all. Index 3 is the system error at
  // level 4, whose code has no text, and index 11 is the last dump at level 5.
  log_.Setup(-1, 4);
  for (int level = 0; level <= 5; ++level) LogEverything(log_, level);
  const Strings got = Messages(0);
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], "Log at 4");
  EXPECT_EQ(got[1], "ERROR [src:1] LogSource at 4");
  EXPECT_EQ(got[3], "ERROR [src:3] ");
  EXPECT_EQ(got[11], "Dump2 at 5 01");
}

TEST_F(LogTest, PrefixedMessagesNameTheSourceFile) {
  struct Case {
    int level;
    const char* path;
    int line;
    const char* text;
    const char* expect;
  };
  // The name shown is what follows the last backslash, or the drive colon if there is no
  // backslash. "C:a\b:c" thus gives b:c, its second colon kept, and forward slashes do not cut
  // anything. Level names are padded to five characters, hence the space before INFO and WARN.
  const Case cases[] = {
      {2, "C:\\src\\lib\\x", 10, "t", " INFO [x:10] t"},
      {2, "D:x", 10, "t", " INFO [x:10] t"},
      {2, "a/b/x", 10, "t", " INFO [a/b/x:10] t"},
      {1, "kcg", 7, "msg", "DEBUG [kcg:7] msg"},
      {3, "C:a\\b:c", 0, "w", " WARN [b:c:0] w"},
      {4, "dir\\", 12, "e", "ERROR [:12] e"},
      {5, "", -3, "", "FATAL [:-3] "},
      {4, "/opt/plexi/CGPlexidoscope.cpp", 99, "z", "ERROR [/opt/plexi/CGPlexidoscope.cpp:99] z"},
  };
  Strings expect;
  for (const Case& c : cases) {
    // The finished-text call and the formatting call must give identical lines, so each expected
    // line is added twice.
    log_.LogSourceText(c.level, c.path, c.line, c.text);
    log_.LogSource(c.level, c.path, c.line, "%s", c.text);
    expect.push_back(c.expect);
    expect.push_back(c.expect);
  }
  EXPECT_EQ(Messages(0), expect);
}

TEST_F(LogTest, DumpShowsEachByteInUpperCaseHex) {
  // Each byte is written as a space and two digits after the label, so a length of 0 or less
  // leaves the bare label without a trailing space, and an empty label leaves a leading one. Null
  // data counts as empty whatever length is given.
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0xC3};
  log_.PrintDump("rx", bytes, 2);
  log_.PrintDump("rx", bytes, 0);
  log_.PrintDump("rx", bytes, -5);
  log_.PrintDump("", bytes, 4);
  log_.PrintDump("null data", static_cast<const unsigned char*>(nullptr), 3);
  log_.PrintDump("chars", "AZ", 2);
  log_.Dump(LOG_DEBUG, "lvl", bytes + 1, 1);
  EXPECT_EQ(Messages(0), (Strings{"rx 0A FF", "rx", "rx", " 0A FF 00 C3", "null data",
                                  "chars 41 5A", "lvl FF"}));
}

TEST_F(LogTest, PercentSignsInFinishedTextAreWrittenUnchanged) {
  const unsigned char byte[] = {0x25};
  // These texts arrive as arguments or finished strings, so a second formatting pass would read
  // arguments that do not exist, or write through one for %n.
  log_.Log(LOG_INFO, "%s", "100% %d %s %n");
  log_.LogSourceText(LOG_WARN, "C:\\%s", 1, "%n%s%d");
  log_.LogSource(LOG_WARN, "k%d", 2, "%s", "50%");
  log_.PrintDump("%n%s", byte, 1);
  log_.Dump(LOG_INFO, "%p", byte, 1);
  // Formatted once the argument stays %%; a second pass would shrink it to a single sign.
  log_.Print("%s", "%%");
  EXPECT_EQ(Messages(0), (Strings{"100% %d %s %n", " WARN [%s:1] %n%s%d", " WARN [k%d:2] 50%",
                                  "%n%s 25", "%p 25", "%%"}));
}

TEST_F(LogTest, SystemErrorTextIsWrittenAsTheSystemGivesIt) {
  const std::string text = SystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_GE(text.size(), 2u);
  // The system's text brings its own CR LF, and the log adds another. The empty line this leaves
  // has no stamp and would fail the checks in Messages, so the raw file is compared here.
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  log_.LogSystemError(LOG_ERROR, "C:\\work\\kcg", 120, ERROR_FILE_NOT_FOUND);
  log_.LogSystemError(LOG_ERROR, "kcg", 121, 0x2000ABCD);
  log_.Close();
  const std::string file = ReadFile(FileOf(0));
  const std::string first = "ERROR [kcg:120] " + text + "\r\n";  // leaves an empty line
  const std::string second = "ERROR [kcg:121] \r\n";
  ASSERT_EQ(file.size(), 24 + first.size() + 24 + second.size()) << file;
  EXPECT_EQ(file.substr(24, first.size()), first);
  EXPECT_EQ(file.substr(24 + first.size() + 24), second);
}

TEST_F(LogTest, LongEntriesAreCutToOneLineWithoutSplittingCharacters) {
  const std::string ascii(2000, 'a');
  std::string kana;
  for (int i = 0; i < 400; ++i) kana += "あ";  // three bytes each
  // In hex these need three characters per byte, 1200 in all, far more than one line holds.
  std::vector<unsigned char> bytes(400, 0xAB);
  log_.Log(LOG_INFO, "%s", ascii.c_str());
  log_.Print("%s%s", kana.c_str(), ascii.c_str());
  log_.LogSourceText(LOG_INFO, ascii.c_str(), 1, ascii.c_str());
  log_.LogSource(LOG_INFO, "kcg", 2, "%s", kana.c_str());
  log_.PrintDump(ascii.c_str(), bytes.data(), static_cast<int>(bytes.size()));
  log_.PrintDump("d", bytes.data(), static_cast<int>(bytes.size()));
  const Strings got = Messages(0);  // checks every line ends in CR LF within 511 bytes
  ASSERT_EQ(got.size(), 6u);
  // Guards against cutting too much: stamp and CR LF take 26 of the 511 bytes, so up to 485 remain
  // for the message.
  for (const std::string& m : got) EXPECT_GE(m.size(), 400u) << m;
  EXPECT_EQ(got[0], ascii.substr(0, got[0].size()));
  // Three-byte characters fill at most 483 of those 485 bytes; cutting at the byte limit would
  // leave part of a character.
  EXPECT_EQ(got[1].size() % 3, 0u);  // whole characters only
  EXPECT_EQ(got[1], kana.substr(0, got[1].size()));
  // The 7 characters subtracted are the " INFO [" before the name. The name alone fills the line,
  // so neither line number nor text appears.
  EXPECT_EQ(got[2], " INFO [" + ascii.substr(0, got[2].size() - 7));
  EXPECT_EQ((got[3].size() - std::strlen(" INFO [kcg:2] ")) % 3, 0u);
  EXPECT_EQ(got[4], ascii.substr(0, got[4].size()));
  EXPECT_EQ(got[5].substr(0, 7), "d AB AB");

  // Names longer than the 255-byte fields are cut at a character boundary too.
  log_.Setup(prefix_.c_str(), kana.c_str(), 10, 0);
  // 255 bytes hold exactly 85 of these characters.
  EXPECT_EQ(std::string(log_.GetBaseName()), kana.substr(0, 255));
}

TEST_F(LogTest, RaisedLibraryErrorLines) {
  // The raise functions write to the global log, not to the fixture's, so that one is pointed at
  // the test folder and closed again before the file is read.
  g_logManager.Setup(prefix_.c_str(), "plx", 10, 0);
  std::string thrown;
  // Set immediately before the raise, which looks up the last error to find the text it logs.
  SetLastError(ERROR_ACCESS_DENIED);
  try {
    KRaiseSystemError("kcg", 100);
  } catch (char* text) {
    EXPECT_EQ(text, g_errorText);
    // Copied, because the thrown pointer refers to the shared buffer g_errorText, which the next
    // raise overwrites.
    thrown = text;
  }
  EXPECT_EQ(thrown, "*kcpplib error : kcg(101)");
  try {
    KRaiseLogged("kcg", 200, "CKCG::_set_dib_dst : player_dst is NULL 100%s");
  } catch (char* text) {
    EXPECT_EQ(text, g_errorText);
  }
  EXPECT_STREQ(g_errorText, "*kcpplib error : kcg(200)");  // only the second remains
  g_logManager.Close();
  const std::string file = ReadFile(FileOf(0));
  const std::string first = "ERROR [kcg:100] " + SystemText(ERROR_ACCESS_DENIED) + "\r\n";
  // The second message is logged without level or source prefix, and its %s stays as it is.
  EXPECT_EQ(file.substr(24, first.size()), first);
  EXPECT_EQ(file.substr(24 + first.size() + 24),
            "CKCG::_set_dib_dst : player_dst is NULL 100%s\r\n");
}

// Static lifetime: the log is built before and torn down after every ordinary static.
int g_fileCountSeenByStatic = -1;
// Set only in the child process of the exit test, so the parent's own exit logs nothing through
// the two functions below.
bool g_logAtExit = false;

// An ordinary static that uses the global log at both ends of its life: the constructor notes the
// file count, which is 10 only if the log already exists, and the destructor writes an entry that
// must still reach the file.
struct LogsFromItsDestructor {
  LogsFromItsDestructor() { g_fileCountSeenByStatic = g_logManager.GetFileCount(); }
  ~LogsFromItsDestructor() {
    if (g_logAtExit) g_logManager.Log(LOG_INFO, "static object destroyed");
  }
} g_logsFromItsDestructor;

// Runs after the static C++ objects have been destroyed. Its entry must be missing from the file,
// which shows that the log turns down calls made that late.
__attribute__((destructor)) void LogAfterTheLogIsGone() {
  if (g_logAtExit) g_logManager.Log(LOG_INFO, "after the log was destroyed");
}

TEST_F(LogTest, TheGlobalLogOutlivesOtherStatics) {
  EXPECT_EQ(g_fileCountSeenByStatic, 10);  // already constructed
  // The default death test style forks, so the child shares this fixture's folder.
  EXPECT_EXIT(
      {
        g_logManager.Setup(prefix_.c_str(), "plx", 10, 0);
        g_logManager.Log(LOG_INFO, "exiting");
        g_logAtExit = true;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The child wrote these lines and the parent reads them. The fixture's own log was never opened
  // here, so it has not rotated the child's file away.
  EXPECT_EQ(Messages(0), (Strings{"exiting", "static object destroyed"}));
}

// A log whose first open, made inside the lock, starts a second entry on another thread
// and retires the log while that entry waits for the lock, as an entry racing the
// retirement at exit would.
class LogRetiredUnderAWaitingEntry : public CKLogManager {
 public:
  // The base class opens the file first, so there is a file 0 to lose. The first call then starts
  // the late entry, gives it time to reach the lock and retires the log before returning. Later
  // calls only open and count, so a wrong second open shows up in opens.
  int Open() override {
    int result = CKLogManager::Open();
    if (++opens == 1) {
      late = std::thread([this] {
        // Set before the entry is made, so the loop below knows that the thread is running and not
        // merely created.
        started = true;
        Log(LOG_INFO, "late");
      });
      while (!started) std::this_thread::yield();
      // Time for the entry to pass its first test and block on the lock held here.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Retire();
    }
    return result;
  }

  std::atomic<int> opens{0};
  std::atomic<bool> started{false};
  // A member so that the test can join it. It must be joined before the object goes, since
  // destroying a joinable std::thread ends the program.
  std::thread late;
};

TEST_F(LogTest, AnEntryWaitingWhileTheLogRetiresOpensNothing) {
  LogRetiredUnderAWaitingEntry log;
  log.Setup(prefix_.c_str(), "plx", 10, 0);
  log.Log(LOG_INFO, "first");
  // If the first open never happened there would be no thread, and joining would throw instead of
  // giving a clear failure.
  ASSERT_TRUE(log.late.joinable());
  log.late.join();
  // Still 1 after the late entry has finished, so that entry checked for retirement again once it
  // had the lock.
  EXPECT_EQ(log.opens.load(), 1);
  // A second open would have rotated file 0 away into file 1.
  EXPECT_TRUE(Exists("plx0.log"));
  EXPECT_FALSE(Exists("plx1.log"));
  // An entry made wholly after the retirement must not open the file either.
  log.Log(LOG_INFO, "after");
  EXPECT_EQ(log.opens.load(), 1);
}

}  // namespace

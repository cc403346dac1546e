// The private-profile (ini) reader on real files.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "temp_dir.h"
#include "win32/windows.h"

namespace {

using plx_test::TempDir;

// Runs the private-profile calls against ini files written to disk and compares the numbers,
// strings, name lists and last-error codes that come back. The two helpers rewrite p.ini in the
// fixture's own folder before they read, so a result depends only on the content passed in that
// call; a test that calls the API directly must write the file itself or want it absent.
// GoogleTest builds a new fixture for each test, so no file carries over from one to the next. The
// defaults passed differ from the stored values, which makes a fallback visible.
class Profile : public ::testing::Test {
 protected:
  // GetPrivateProfileIntA on a file holding `content`.
  int read_int(const std::string& content, const char* section, const char* key, int def) {
    tmp.write("p.ini", content);
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, tmp.file("p.ini").c_str()));
  }
  std::string read_string(const std::string& content, const char* section, const char* key,
                          const char* def, DWORD size = 256, DWORD* result = nullptr) {
    tmp.write("p.ini", content);
    // The filler is not a terminator, so bytes the call counted but did not write show up in the
    // result. Size 0 still allocates one byte, which keeps the pointer on a real buffer while the
    // call is told it has no room.
    std::string buf(size ? size : 1, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, def, &buf[0], size, tmp.file("p.ini").c_str());
    if (result != nullptr) *result = n;
    // Cutting by the returned count rather than at the first NUL keeps the separators inside a
    // name list.
    return buf.substr(0, n);
  }
  TempDir tmp;
};

struct IntCase {
  const char* name;
  // Holds a std::string because the binary row has NUL bytes in its content, where a char pointer
  // would end early.
  std::string content;
  const char* section;
  const char* key;
  int expected;
};

TEST_F(Profile, IntTable) {
  const std::string view = "[VIEW]\n";
  // Each row is read with -7 as the default, so an expected -7 means no value was found. An
  // expected 0 means the key was there but its text gave no number, or stopped after the first
  // digit as 0x10 does. A key with nothing after the separator counts as not found.
  const IntCase cases[] = {
      {"plain", "[VIEW]\nWIDTH=1024\nHEIGHT=768\n", "VIEW", "HEIGHT", 768},
      {"crlf", "[VIEW]\r\nWIDTH=1024\r\nHEIGHT=768\r\n", "VIEW", "HEIGHT", 768},
      {"no final newline", "[VIEW]\nWIDTH=9", "VIEW", "WIDTH", 9},
      {"names ignore case", "[view]\nwidth=5\n", "VIEW", "Width", 5},
      {"blanks", "  [VIEW]  \n  WIDTH  =  1024  \n", "VIEW", "WIDTH", 1024},
      {"indented key after a key", "[VIEW]\nWIDTH=1\n\tHEIGHT=768\n", "VIEW", "HEIGHT", 768},
      {"indented line is no continuation", "[VIEW]\nWIDTH=1\n  2\n", "VIEW", "WIDTH", 1},
      {"first match", "[VIEW]\nWIDTH=1\nWIDTH=2\n", "VIEW", "WIDTH", 1},
      {"first section", "[VIEW]\nWIDTH=1\n[VIEW]\nWIDTH=2\n", "VIEW", "WIDTH", 1},
      {"other section", "[DEPTH]\nWIDTH=1\n[VIEW]\nHEIGHT=2\n", "VIEW", "WIDTH", -7},
      {"before any section", "WIDTH=1\n[VIEW]\n", "VIEW", "WIDTH", -7},
      {"byte-order mark", "\xEF\xBB\xBF[VIEW]\nWIDTH=9\n", "VIEW", "WIDTH", 9},
      {"comment lines", "[VIEW]\n;WIDTH=5\n#WIDTH=6\n", "VIEW", "WIDTH", -7},
      {"inline comment", "[VIEW]\nWIDTH=1024 ; wide\n", "VIEW", "WIDTH", 1024},
      {"trailing junk", view + "WIDTH=12abc\n", "VIEW", "WIDTH", 12},
      {"hex is not read", view + "WIDTH=0x10\n", "VIEW", "WIDTH", 0},
      {"not a number", view + "WIDTH=abc\n", "VIEW", "WIDTH", 0},
      {"empty value", view + "WIDTH=\n", "VIEW", "WIDTH", -7},
      {"negative", view + "WIDTH=-1\n", "VIEW", "WIDTH", -1},
      {"plus", view + "WIDTH=+7\n", "VIEW", "WIDTH", 7},
      {"sign only", view + "WIDTH=-\n", "VIEW", "WIDTH", 0},
      {"blank after sign", view + "WIDTH=- 5\n", "VIEW", "WIDTH", 0},
      {"quoted", view + "WIDTH=\"12\"\n", "VIEW", "WIDTH", 12},
      {"int max", view + "WIDTH=2147483647\n", "VIEW", "WIDTH", INT_MAX},
      {"int min", view + "WIDTH=-2147483648\n", "VIEW", "WIDTH", INT_MIN},
      {"overflow saturates", view + "WIDTH=99999999999\n", "VIEW", "WIDTH", INT_MAX},
      {"underflow saturates", view + "WIDTH=-99999999999\n", "VIEW", "WIDTH", INT_MIN},
      {"just above int max", view + "WIDTH=2147483648\n", "VIEW", "WIDTH", INT_MAX},
      {"long digits", view + "WIDTH=" + std::string(400, '9') + "\n", "VIEW", "WIDTH", INT_MAX},
      {"empty file", "", "VIEW", "WIDTH", -7},
      {"no sections", "just text\n\n=\n", "VIEW", "WIDTH", -7},
      {"binary", std::string("\0\xff[VIEW\0]\nWIDTH\0=3\n\x01\x02", 20), "VIEW", "WIDTH", -7},
      {"broken heading keeps section", "[VIEW]\n[DEPTH\nWIDTH=4\n", "VIEW", "WIDTH", 4},
      {"Japanese names", "[表示]\n幅=640\n", "表示", "幅", 640},
      {"colon separator", "[VIEW]\nWIDTH: 7\n", "VIEW", "WIDTH", 7},
      {"bad lines do not stop the read", "[VIEW]\nno separator\n[\nWIDTH=3\n", "VIEW", "WIDTH", 3},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(read_int(c.content, c.section, c.key, -7), c.expected) << c.name;
  }
}

TEST_F(Profile, TheTailOfALongLineIsNeverALine) {
  // Whatever the parser's line limit, a long comment is one line: a key-like text at its
  // end must not be read. Try every cut point around the usual limits.
  for (size_t len = 100; len < 1100; len += 1) {
    // If the reader took 200 bytes at a time, the ';' and 199 fillers would fill the first piece
    // and the second would start at WIDTH=5. The first match wins, so the result would be 5
    // instead of 6.
    std::string content = "[VIEW]\n;" + std::string(len, 'x') + "WIDTH=5\nWIDTH=6\n";
    ASSERT_EQ(read_int(content, "VIEW", "WIDTH", -7), 6) << len;
  }
  // A long value is cut, not spilled into the next line.
  std::string content = "[VIEW]\nNAME=" + std::string(300, 'a') + "\nWIDTH=6\n";
  EXPECT_EQ(read_int(content, "VIEW", "WIDTH", -7), 6);
  // The 1024-byte buffer is larger than the 300-byte value, so any shortening is the parser's own.
  // The checks leave its exact limit open: more than 100 bytes, and nothing but the value's own
  // text.
  std::string name = read_string(content, "VIEW", "NAME", "", 1024);
  EXPECT_GT(name.size(), 100u);
  EXPECT_EQ(name, std::string(name.size(), 'a'));
  // Cut inside a long value of three-byte characters: whole characters only.
  std::string jp;
  for (int i = 0; i < 200; ++i) jp += "日";
  // The value is 600 bytes and the buffer 2048, so a cut again comes from the parser; a length
  // that is no multiple of 3 would mean a split character.
  std::string value = read_string("[S]\nK=" + jp + "\n", "S", "K", "", 2048);
  EXPECT_EQ(value.size() % 3, 0u);
  EXPECT_EQ(value, jp.substr(0, value.size()));
}

// Calls the API directly because the helpers would create the file. Covers an absent file, an
// empty name, a null name and a folder, then a null section and a null key.
TEST_F(Profile, MissingOrUnreadableFilesGiveTheDefault) {
  EXPECT_EQ(
      static_cast<int>(GetPrivateProfileIntA("VIEW", "WIDTH", 960, tmp.file("no.ini").c_str())),
      960);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("VIEW", "WIDTH", 960, "")), 960);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("VIEW", "WIDTH", 960, nullptr)), 960);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("VIEW", "WIDTH", 960, tmp.dir().c_str())), 960);
  // The file now holds a matching WIDTH=1, so getting 960 below shows that the null name itself
  // led to the default.
  tmp.write("p.ini", "[VIEW]\nWIDTH=1\n");
  EXPECT_EQ(
      static_cast<int>(GetPrivateProfileIntA(nullptr, "WIDTH", 960, tmp.file("p.ini").c_str())),
      960);
  EXPECT_EQ(
      static_cast<int>(GetPrivateProfileIntA("VIEW", nullptr, 960, tmp.file("p.ini").c_str())),
      960);
}

TEST_F(Profile, HugeFilesAreReadToTheEnd) {
  // 50 MB of lines and binary noise, the key at the very end.
  std::string big = "[VIEW]\n";
  std::string line = "KEY" + std::string(60, 'v') + "=" + std::string(30, '1') + "\n";
  std::string noise(4096, '\0');
  // 131 is odd, so the products modulo 256 run through all byte values, including NUL, line ends,
  // '[' and '=', and repeat every 256 bytes.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 131) % 256);
  while (big.size() < (50u << 20)) {
    big += line;
    // Each line is 95 bytes, which moves the size by 4 modulo 7. The first noise block therefore
    // follows seven lines, and later ones come after every third line.
    if (big.size() % 7 == 0) big += noise + "\n";
  }
  big += "\n[DEPTH]\nREVERCE=1\n";
  EXPECT_EQ(read_int(big, "DEPTH", "REVERCE", 0), 1);
  // WIDTH is in no line, so the default shows that the noise was not taken for the key.
  EXPECT_EQ(read_int(big, "VIEW", "WIDTH", 960), 960);
}

TEST_F(Profile, StringValuesDefaultsAndTruncation) {
  const std::string ini = "[S]\nA=hello\nQ=\"quoted text\"\nE=\nJ=日本語\n";
  EXPECT_EQ(read_string(ini, "S", "A", "d"), "hello");
  EXPECT_EQ(read_string(ini, "S", "Q", "d"), "quoted text");
  // An empty value counts as found for a string read, so the default is not used; the integer read
  // of an empty value does give its default.
  EXPECT_EQ(read_string(ini, "S", "E", "d"), "");
  // The parser's inline comments: ';' after a blank starts one, ';' inside a word and '#'
  // after the start do not.
  EXPECT_EQ(read_string("[S]\nA=hello ; note\n", "S", "A", "d"), "hello");
  EXPECT_EQ(read_string("[S]\nA=x;y\n", "S", "A", "d"), "x;y");
  EXPECT_EQ(read_string("[S]\nA=v # not a comment\n", "S", "A", "d"), "v # not a comment");
  EXPECT_EQ(read_string(ini, "S", "missing", "def  "), "def") << "trailing blanks dropped";
  EXPECT_EQ(read_string(ini, "S", "missing", nullptr), "");
  DWORD n = 0;
  // Size 4 leaves three bytes for text beside the terminator, and the count returned is what was
  // stored, not the full length of 5.
  EXPECT_EQ(read_string(ini, "S", "A", "d", 4, &n), "hel");
  EXPECT_EQ(n, 3u);
  // The value is 9 bytes and there is room for 7. Two characters take 6 and the third would end at
  // 9, so the copy stops at 6.
  EXPECT_EQ(read_string(ini, "S", "J", "d", 8, &n), "日本") << "no half character";
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(read_string(ini, "S", "A", "d", 0, &n), "");
  EXPECT_EQ(n, 0u);
  char buf[8];
  // Cleared first so that an older code cannot satisfy the last-error check below. A missing file
  // still delivers the default, and also sets the error.
  SetLastError(0);
  EXPECT_EQ(GetPrivateProfileStringA("S", "A", "dflt", buf, sizeof buf, tmp.file("none").c_str()),
            4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Profile, NameLists) {
  const std::string ini = "[VIEW]\nWIDTH=1\nHEIGHT=2\nwidth=3\n[DEPTH]\nREVERCE=0\n[view]\nX=1\n";
  DWORD n = 0;
  // A null section lists the section names, each with its own NUL: 5 bytes for VIEW and 6 for
  // DEPTH make 11. The later [view] differs only in case and is not listed again.
  EXPECT_EQ(read_string(ini, nullptr, nullptr, "d", 256, &n), std::string("VIEW\0DEPTH\0", 11));
  EXPECT_EQ(n, 11u);
  // A null key lists the key names of both VIEW sections. The second spelling of WIDTH is dropped
  // and X from the later section is added: 6 + 7 + 2 = 15 bytes.
  EXPECT_EQ(read_string(ini, "view", nullptr, "d", 256, &n), std::string("WIDTH\0HEIGHT\0X\0", 15));
  // Too small: cut, two terminators, nSize - 2.
  tmp.write("p.ini", ini);
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(
      GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, tmp.file("p.ini").c_str()),
      6u);
  // Of 8 bytes, 6 hold the list, which cuts DEPTH to its D, and the last 2 are the terminators.
  EXPECT_EQ(std::string(buf, 8), std::string("VIEW\0D\0\0", 8));
  std::memset(buf, 'Z', sizeof buf);
  SetLastError(0);
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, tmp.file("no").c_str()),
            0u);
  // An empty list is still closed by two NULs; the Z after them shows that nothing further was
  // written.
  EXPECT_EQ(std::string(buf, 3), std::string("\0\0Z", 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

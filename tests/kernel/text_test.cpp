// System error texts, code-page conversion, string length, the program's own path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win32/testing.h"
#include "win32/windows.h"

namespace {

// Checks the text-related calls of the platform layer: message lookup, conversion between UTF-8
// and wide strings, byte length, and the path of the running program. Two helpers, one for
// messages and one for decoding, turn buffer-and-count calls into plain strings, and tables feed
// them or the API directly. Failures are told by a zero result plus the last-error code, so that
// code has to be read before another call can change it. The path tests also switch on a forced
// failure and a substitute path, and the substitute must be taken off again at the end.
std::string system_text(DWORD code, DWORD size = 1024, DWORD flags = 0) {
  std::string buf(size, '\x7f');
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | flags,
                           nullptr, code, 0, size ? &buf[0] : nullptr, size, nullptr);
  if (n == 0) return std::string();
  EXPECT_EQ(buf[n], '\0');
  return buf.substr(0, n);
}

TEST(FormatMessage, EveryCodeOfTheErrorHeaderHasAText) {
  // Read the header itself, so a code added there without a text fails here.
  std::ifstream in(PLX_ERROR_HEADER);
  // Without this check a header that cannot be opened would skip the loop and say nothing about
  // the reason.
  ASSERT_TRUE(in) << PLX_ERROR_HEADER;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    // "#define ERROR_NAME 123L"
    std::istringstream words(line);
    std::string define, name, value;
    words >> define >> name >> value;
    // Keeps only the ERROR_ names and NO_ERROR; other lines of the header, such as comments and
    // include guards, fall through here.
    if (define != "#define" || (name.rfind("ERROR_", 0) != 0 && name != "NO_ERROR")) continue;
    // The L suffix marks a numeric code. The conversion below stops at that letter, so "123L"
    // gives 123.
    if (value.size() < 2 || value.back() != 'L') continue;
    DWORD code = static_cast<DWORD>(std::stoul(value));
    std::string text = system_text(code);
    EXPECT_GT(text.size(), 6u) << name << " " << code << " has no text";
    // The size test keeps the start from wrapping below zero for a missing text, where substr
    // would throw and end the test before the other codes were tried.
    EXPECT_EQ(text.substr(text.size() > 2 ? text.size() - 2 : 0), "\r\n") << name;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << name << ": one line";
    ++checked;
  }
  // Guards against a pass without work: if the header's layout changed and no line matched, the
  // loop alone would report nothing.
  EXPECT_GT(checked, 40);
}

TEST(FormatMessage, WellKnownTextsAndFailures) {
  struct {
    DWORD code;
    const char* text;
  } known[] = {
      {0, "The operation completed successfully.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {183, "Cannot create a file when that file already exists.\r\n"},
      {0x80070005u, "Access is denied.\r\n"},  // an HRESULT of a Win32 code
  };
  // The last row has 5 in its low 16 bits, so it must give the same text as plain code 5.
  for (const auto& k : known) EXPECT_EQ(system_text(k.code), k.text) << k.code;

  // A percent sign in a text stays literal with IGNORE_INSERTS.
  EXPECT_NE(system_text(ERROR_MR_MID_NOT_FOUND).find("0x%1"), std::string::npos);

  // Starts non-empty so that the check for "" below proves the failed call wrote a terminator.
  char buf[64] = "untouched";
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           0x12345, 0, buf, sizeof buf, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_STREQ(buf, "");
  // Too small by one: the text and its terminator do not fit.
  std::string access = "Access is denied.\r\n";
  // The text is 17 characters plus the line end, 19 in all. A buffer of 19 fails for want of the
  // terminator and 20 succeeds.
  EXPECT_EQ(system_text(5, static_cast<DWORD>(access.size())), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(system_text(5, static_cast<DWORD>(access.size() + 1)), access);
  // Only the language differs from the call below: 0x411 is refused, while 0x409, US English,
  // finds the text.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0x411 /* Japanese */, buf,
                           sizeof buf, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  EXPECT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0x409, buf, sizeof buf, nullptr),
            0u);
}

TEST(FormatMessage, WidthField) {
  // The full mask asks for no line breaks by width, and here the closing line end goes as well.
  EXPECT_EQ(system_text(5, 1024, FORMAT_MESSAGE_MAX_WIDTH_MASK), "Access is denied.");
  // A number in the low byte of the flags is a line width, so 20 wraps the text at 20 columns.
  std::string wrapped = system_text(8, 1024, 20);
  EXPECT_EQ(wrapped.find("\r\n\r\n"), std::string::npos);
  size_t start = 0;
  // Measures the stretch before each line end. Text after the last one is not measured.
  for (size_t end; (end = wrapped.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 20u);
  }
  std::string words = wrapped;
  // Turning each break back into one blank must restore the sentence exactly, so wrapping may
  // neither split a word nor leave a break at the end.
  for (size_t p; (p = words.find("\r\n")) != std::string::npos;) words.replace(p, 2, " ");
  EXPECT_EQ(words, "Not enough memory resources are available to process this command.");
}

// ---- Code pages -------------------------------------------------------------------------------

std::wstring to_wide(const std::string& s, DWORD flags = 0, UINT page = CP_UTF8) {
  // A null buffer of size 0 asks only for the length. The source must not be empty, since a length
  // of 0 is refused as a bad parameter.
  int n = MultiByteToWideChar(page, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n == 0) return L"<fail>";
  std::wstring w(static_cast<size_t>(n), L'\0');
  // The buffer has exactly the size just reported, so the second call fails if the two passes
  // count differently.
  EXPECT_EQ(MultiByteToWideChar(page, flags, s.data(), static_cast<int>(s.size()), &w[0], n), n);
  return w;
}

TEST(CodePages, DecodeTable) {
  // Bad input gives one U+FFFD for each longest piece that could still have begun a character. E6
  // 97 is such a piece and yields one; A0 cannot follow ED, nor 90 follow F4, so there each byte
  // is replaced by itself.
  struct {
    std::string bytes;
    std::wstring wide;
    bool valid;
  } cases[] = {
      {"abc", L"abc", true},
      {"遠近", L"\u9060\u8fd1", true},
      {"\xF0\x9F\x98\x80", L"\U0001F600", true},
      {"a\x80z", L"a\uFFFDz", false},                            // stray continuation byte
      {"\xC3", L"\uFFFD", false},                                // cut sequence at the end
      {"\xE6\x97z", L"\uFFFDz", false},                          // cut sequence: one replacement
      {"\xC0\xAF", L"\uFFFD\uFFFD", false},                      // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", false},            // a surrogate half
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // beyond U+10FFFF
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
  };
  for (const auto& c : cases) {
    // All four page numbers must decode the same bytes as UTF-8, 932 included.
    for (UINT page : {65001u, 0u, 3u, 932u}) {  // CP_UTF8, CP_ACP, CP_THREAD_ACP, 932
      EXPECT_EQ(to_wide(c.bytes, 0, page), c.wide) << page;
    }
    SetLastError(0);
    // With the strict flag the same bytes must fail wherever the lenient pass above had to put in
    // a replacement.
    int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                     static_cast<int>(c.bytes.size()), nullptr, 0);
    EXPECT_EQ(strict != 0, c.valid);
    if (!c.valid) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
}

TEST(CodePages, SizesTerminatorsAndBadArguments) {
  // -1: the terminator is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "日本", -1, nullptr, 0), 3);
  wchar_t w[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "日本", -1, w, 3), 3);
  EXPECT_EQ(w[2], L'\0');
  // Two characters and the terminator need 3 places, so 2 is an error and not a shortened copy.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "日本", -1, w, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  struct {
    UINT page;
    DWORD flags;
    const char* s;
    int len;
    int cch;
    DWORD error;
  } bad[] = {
      {1252, 0, "a", 1, 0, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, nullptr, 1, 0, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "a", 0, 0, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "a", -2, 0, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "a", 1, -1, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0x1, "a", 1, 0, ERROR_INVALID_FLAGS},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(MultiByteToWideChar(b.page, b.flags, b.s, b.len, nullptr, b.cch), 0);
    EXPECT_EQ(GetLastError(), b.error);
  }

  // And back: every valid text round-trips byte for byte.
  for (std::string s :
       {"plain", "遠近を明るさで表現した画像", "/home/ユーザー/画像.png", "\U0001F600"}) {
    std::wstring wide = to_wide(s);
    // Encoding goes through CP_ACP although decoding used CP_UTF8, so the round trip also needs
    // both to mean the same encoding.
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string back(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &back[0],
                                  n, nullptr, nullptr),
              n);
    EXPECT_EQ(back, s);
  }
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"日本", -1, out, 6, nullptr, nullptr), 0)
      << "7 bytes needed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"日本", -1, out, 7, nullptr, nullptr), 7);
  EXPECT_STREQ(out, "日本");
  // A lone surrogate half is no character.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, 8, nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  BOOL used = FALSE;
  // One byte for the letter, three for the replacement character and one for the terminator make
  // 5.
  EXPECT_EQ(WideCharToMultiByte(932, 0, lone, -1, out, 8, nullptr, &used), 5);
  EXPECT_STREQ(out, "a\xEF\xBF\xBD");
  EXPECT_TRUE(used);
  // Passing the used-default pointer is enough to be refused under CP_UTF8, though page 932
  // accepted it just above.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, nullptr, &used), 0)
      << "CP_UTF8 takes no default character";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA(""), 0);
  // Counts bytes, not characters: two characters of three bytes each.
  EXPECT_EQ(lstrlenA("日本"), 6);
}

// ---- The program's own path ---------------------------------------------------------------------

TEST(ModuleFileName, PathAndTruncation) {
  // The kernel's own link to the running program gives an expected value that does not come from
  // the call under test.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  DWORD len = static_cast<DWORD>(exe.size());
  std::vector<char> buf(MAX_PATH, 'Z');
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf.data(), MAX_PATH), len);
  EXPECT_EQ(std::string(buf.data()), exe);
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buf.data(), MAX_PATH), len);

  struct {
    DWORD size;
    DWORD result;
    size_t kept;
    bool short_buffer;
  } cases[] = {
      {len + 1, len, len, false},
      {len, len, len - 1, true},
      {5, 5, 4, true},
      {1, 1, 0, true},
  };
  for (const auto& c : cases) {
    // Refilled for each row, so the terminator that ends the comparison string has to come from
    // this call.
    std::fill(buf.begin(), buf.end(), 'Z');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buf.data(), c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buf.data()), exe.substr(0, c.kept));
    EXPECT_EQ(GetLastError(), c.short_buffer ? static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) : 0u);
  }
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf.data(), 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
  EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  int other = 0;
  // The address of a local variable stands for a handle that belongs to no module.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&other), buf.data(), MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // Makes the next call of that name fail with the given code, although its arguments are the ones
  // that worked above.
  PlxFailNext("GetModuleFileNameA", ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf.data(), MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ModuleFileName, TestPathAndNoHalfCharacters) {
  PlxSetTestModuleFileName("/tmp/日本/x");  // 日 is bytes 5..7
  char buf[16];
  // 5 bytes for "/tmp/", 6 for the two characters and 2 for "/x" make 13.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), 13u);
  EXPECT_STREQ(buf, "/tmp/日本/x");
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 8), 8u);  // room for 7 bytes: 日 would need 8
  EXPECT_STREQ(buf, "/tmp/");
  // Null ends the substitution; without it, later tests in this process would still be given the
  // made-up path.
  PlxSetTestModuleFileName(nullptr);
  EXPECT_NE(GetModuleFileNameA(nullptr, buf, sizeof buf), 13u);
}

}  // namespace

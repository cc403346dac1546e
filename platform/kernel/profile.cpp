// GetPrivateProfileIntA / GetPrivateProfileStringA on libinih.
//
// inih does the parsing; this file feeds it lines and picks the answer. Debian builds the
// library with its defaults, and these shape what a settings file may hold:
// - lines go through a 200-byte buffer: 199 bytes of text, so a value is at most about
//   196 bytes after a short key;
// - a bad line (no '=' or ':', a heading without ']') is skipped and the read goes on
//   (no stop on the first error); a name without a value is such a bad line;
// - "name: value" is read like "name=value", so a key cannot contain ':';
// - ';' or '#' at the start of a line makes a comment, and so does ';' after a blank
//   inside a line ("a=1 ; note" is "1"; "a=x;y" stays "x;y"); Windows knows neither
//   inline comments nor '#';
// - indented lines would continue the previous value (multi-line values), and a UTF-8
//   byte-order mark is skipped.
// The line reader below makes the last two points and the long lines behave as Windows'
// reader does:
// - the byte-order mark and the blanks that start a line are dropped before inih sees
//   the line, so an indented "key=value" is a key of its own, never a continuation;
// - a line longer than the buffer is cut (at a character boundary) and its rest skipped,
//   so the tail of a long line is never read as a line of its own;
// - once the key asked for is found the reader reports the end of the file, so a read
//   stops at the first match however large the file is.
#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/utf8.h"
#include "win32/kernel.h"

namespace {

bool same_name(const char* a, const char* b) {
  // ASCII case folding only: names are compared as Windows compares its ini names for
  // the Latin letters; other characters must match exactly.
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(1 << 16) {}

  bool stopped = false;

  // fgets-like for inih: one line (with its '\n') in str, at most num-1 bytes.
  char* next(char* str, int num) {
    if (stopped || num < 3) return nullptr;
    line_.clear();
    bool any = false;
    size_t cap = static_cast<size_t>(num) - 2;  // room for '\n' and the terminator
    for (;;) {
      if (pos_ == end_ && !fill()) break;
      any = true;
      const char* start = buf_.data() + pos_;
      size_t avail = end_ - pos_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
      size_t take = nl != nullptr ? static_cast<size_t>(nl - start) : avail;
      append(start, take, cap);
      pos_ += take;
      if (nl != nullptr) {
        ++pos_;
        break;
      }
    }
    if (!any) return nullptr;
    size_t keep = plx::utf8_cut(line_.data(), line_.size(), cap);
    std::memcpy(str, line_.data(), keep);
    str[keep] = '\n';
    str[keep + 1] = '\0';
    return str;
  }

  bool failed() const { return failed_; }

 private:
  void append(const char* p, size_t n, size_t cap) {
    if (first_line_ && n > 0) {
      // The mark may arrive split over two reads only in a file of 1-2 bytes; ignore that.
      if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, n -= 3;
      first_line_ = false;
    }
    if (line_.empty()) {
      while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
      if (n == 0) return;
    }
    // Keep one byte beyond the cap so the cut can tell whether it splits a character.
    size_t room = cap + 1 > line_.size() ? cap + 1 - line_.size() : 0;
    line_.append(p, n < room ? n : room);
  }

  bool fill() {
    for (;;) {
      ssize_t n = read(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed_ = true;
      pos_ = 0;
      end_ = n > 0 ? static_cast<size_t>(n) : 0;
      return n > 0;
    }
  }

  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool first_line_ = true;
  bool failed_ = false;
  std::string line_;
};

char* read_line(char* str, int num, void* stream) {
  return static_cast<LineReader*>(stream)->next(str, num);
}

struct Query {
  enum Mode { kValue, kSections, kKeys };
  Query(Mode m, const char* s, const char* k) : mode(m), section(s), key(k) {}
  Mode mode;
  const char* section;
  const char* key;
  LineReader* reader = nullptr;
  bool found = false;
  std::string value;
  std::vector<std::string> names;
};

void add_name(std::vector<std::string>* names, const char* name) {
  for (const std::string& n : *names) {
    if (same_name(n.c_str(), name)) return;
  }
  names->emplace_back(name);
}

int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto* q = static_cast<Query*>(user);
  // Entries before the first section heading belong to no section and are never read.
  if (section == nullptr || section[0] == '\0') return 1;
  if (q->mode == Query::kSections) {
    add_name(&q->names, section);
    return 1;
  }
  if (name == nullptr || !same_name(section, q->section)) return 1;
  if (q->mode == Query::kKeys) {
    add_name(&q->names, name);
    return 1;
  }
  if (same_name(name, q->key)) {
    q->found = true;
    q->value = value != nullptr ? value : "";
    q->reader->stopped = true;  // the first match counts
  }
  return 1;
}

// Parses `file` for q. False when the file cannot be read (missing, a folder, ...).
bool run_query(const char* file, Query* q) {
  if (file == nullptr || file[0] == '\0') return false;
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  LineReader reader(fd);
  q->reader = &reader;
  ini_parse_stream(read_line, &reader, on_entry, q);
  close(fd);
  q->reader = nullptr;
  return !reader.failed();
}

// Windows removes one pair of matching quotes around a value.
std::string unquote(std::string v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

}  // namespace

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return static_cast<UINT>(nDefault);
  Query q(Query::kValue, lpAppName, lpKeyName);
  if (!run_query(lpFileName, &q) || !q.found) return static_cast<UINT>(nDefault);
  std::string v = unquote(q.value);
  if (v.empty()) return static_cast<UINT>(nDefault);
  // Leading blanks, an optional sign, then decimal digits up to the first other character
  // ("12abc" is 12, "0x10" is 0, "abc" is 0). A number beyond the int range saturates at
  // INT_MAX or INT_MIN, so a huge value never comes back with the wrong sign. Negative
  // numbers come back as the UINT of the int, for the caller to cast back.
  const char* p = v.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > static_cast<int64_t>(INT_MAX) + 1) n = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<UINT>(static_cast<int>(n));
}

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  Query q(lpAppName == nullptr   ? Query::kSections
          : lpKeyName == nullptr ? Query::kKeys
                                 : Query::kValue,
          lpAppName, lpKeyName);
  bool read = run_query(lpFileName, &q);
  if (!read) SetLastError(ERROR_FILE_NOT_FOUND);
  if (q.mode != Query::kValue) {
    // Names separated by NULs, with one more NUL at the end (an empty list is two NULs
    // where there is room). When they do not fit, the list is cut, ends in two NULs, and
    // the result is nSize - 2.
    std::string all;
    for (const std::string& n : q.names) all += n + '\0';
    if (all.size() + 1 <= nSize) {
      std::memcpy(lpReturnedString, all.data(), all.size());
      lpReturnedString[all.size()] = '\0';
      if (all.empty() && nSize >= 2) lpReturnedString[1] = '\0';
      return static_cast<DWORD>(all.size());
    }
    if (nSize < 2) {
      lpReturnedString[0] = '\0';
      return 0;
    }
    size_t keep = plx::utf8_cut(all.data(), all.size(), nSize - 2);
    std::memcpy(lpReturnedString, all.data(), keep);
    std::memset(lpReturnedString + keep, 0, nSize - keep);
    return nSize - 2;
  }
  std::string out;
  if (q.found) {
    out = unquote(q.value);
  } else {
    out = lpDefault != nullptr ? lpDefault : "";
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  }
  size_t keep = plx::utf8_cut(out.data(), out.size(), nSize - 1);
  std::memcpy(lpReturnedString, out.data(), keep);
  lpReturnedString[keep] = '\0';
  return static_cast<DWORD>(keep);
}

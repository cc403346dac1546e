/*
 * Turns a printf-style pattern or a folder into an ordered list of file paths. Split is the one
 * parser of patterns: the pattern test, the naming and the expansion all go through it, so they
 * agree on what a pattern is. Expansion also works the other way, NumberIn reading numbers out of
 * the folder's names before FrameName writes them again. Folder listing takes the names as they
 * are and orders them by natural comparison. Both listings change the caller's vector only on
 * success.
 */
#include "sequence.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "source.h"

namespace render {

namespace {

// A pattern's last part split about its conversion: prefix, the digits' least width, suffix,
// each with "%%" turned into "%".
struct PatternParts {
  std::string folder;  // with its trailing slash, or empty
  std::string prefix;
  std::string suffix;
  // 0 for "%d"; Split reads at most two digits, so never above 99.
  int width = 0;
};

// Writes *parts only on success. "a%%b_%03d.png" gives prefix "a%b_", width 3 and suffix ".png".
bool Split(const std::string& path, PatternParts* parts) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last part is matched against files, so a percent sign in the folder, even "%%",
  // refuses the pattern.
  if (folder.find('%') != std::string::npos) return false;
  std::string before, after;
  int conversions = 0, width = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      (conversions == 0 ? before : after) += name[i];
      continue;
    }
    if (i + 1 < name.size() && name[i + 1] == '%') {
      (conversions == 0 ? before : after) += '%';
      ++i;
      continue;
    }
    // "%d" or "%0Nd" with N one or two digits.
    size_t j = i + 1;
    int w = 0;
    if (j < name.size() && name[j] == '0') {
      ++j;
      size_t digits = 0;
      while (j < name.size() && name[j] >= '0' && name[j] <= '9' && digits < 2) {
        w = w * 10 + (name[j] - '0');
        ++j;
        ++digits;
      }
      if (digits == 0) return false;
    }
    // Refuses "%5d", whose '5' stands here, and a third width digit, as in "%0100d".
    if (j >= name.size() || name[j] != 'd') return false;
    if (++conversions > 1) return false;
    width = w;
    i = j;
  }
  if (conversions != 1) return false;
  parts->folder = folder;
  parts->prefix = before;
  parts->suffix = after;
  parts->width = width;
  return true;
}

// The number a file name holds in the pattern's place, or -1.
long long NumberIn(const std::string& name, const PatternParts& p) {
  // Strictly longer, so that at least one character is left for the number and prefix and suffix
  // cannot overlap in the name.
  if (name.size() <= p.prefix.size() + p.suffix.size()) return -1;
  if (name.compare(0, p.prefix.size(), p.prefix) != 0) return -1;
  if (name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0) return -1;
  const std::string digits =
      name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size());
  // Fifteen digits fit a long long, so stoll below cannot go out of range.
  if (digits.empty() || digits.size() > 15) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  // printf writes no leading zeros beyond the width, so "007" is not what "%d" makes.
  if (digits.size() > 1 && digits[0] == '0' && (int)digits.size() > p.width) return -1;
  // With width 3, "07" fails here and "0007" failed above, while "007" gives 7 and "1000" gives
  // 1000. A number thus has one accepted name, the one FrameName makes.
  if ((int)digits.size() < p.width) return -1;
  return std::stoll(digits);
}

}  // namespace

bool IsFramePattern(const std::string& path) {
  PatternParts parts;
  return Split(path, &parts);
}

std::string FrameName(const std::string& pattern, long long n) {
  PatternParts p;
  if (!Split(pattern, &p)) return pattern;
  std::string digits = std::to_string(n);
  // Pads but never cuts: width 3 turns 7 into "007" and leaves 1234 whole.
  if ((int)digits.size() < p.width) digits.insert(0, (size_t)p.width - digits.size(), '0');
  return p.folder + p.prefix + digits + p.suffix;
}

bool ExpandFramePattern(const std::string& pattern, std::vector<std::string>* frames,
                        std::string* reason) {
  PatternParts p;
  if (!Split(pattern, &p)) {
    *reason = "not a frame pattern";
    return false;
  }
  std::error_code error;
  const std::filesystem::path folder(p.folder.empty() ? "." : p.folder);
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    *reason = ReasonOf(error.value());
    return false;
  }
  // NumberIn's matches are never negative, so -1 can stand for none found yet.
  long long least = -1, greatest = -1;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    const long long n = NumberIn(it->path().filename().string(), p);
    if (n < 0) continue;
    if (least < 0 || n < least) least = n;
    if (n > greatest) greatest = n;
  }
  // A failed increment also moves the iterator to the end, so only this check tells a listing cut
  // short from a complete one.
  if (error) {
    *reason = ReasonOf(error.value());
    return false;
  }
  if (least < 0) {
    *reason = "no file matches";
    return false;
  }
  frames->clear();
  // Files numbered 3 and 6 give four frames, 3 to 6.
  for (long long n = least; n <= greatest; ++n) frames->push_back(FrameName(pattern, n));
  return true;
}

bool ListFolderFrames(const std::string& folder, std::vector<std::string>* frames,
                      std::string* reason) {
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(folder), error);
  if (error) {
    *reason = ReasonOf(error.value());
    return false;
  }
  std::vector<std::string> found;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    // A failed check counts as not a folder, so a link to nothing stays in the list.
    if (std::filesystem::is_directory(it->path(), kind)) continue;
    found.push_back(base + name);
  }
  if (error) {
    *reason = ReasonOf(error.value());
    return false;
  }
  SortNaturally(&found);
  *frames = std::move(found);
  return true;
}

bool NaturallyBefore(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Compare values without converting: leading zeros off, then length, then digits.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Without leading zeros the longer run is the larger value: "a2" comes before "a10", however
      // long the runs are.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      // Equal values: fewer leading zeros first, so the order is total.
      if (ei - i != ej - j) return ei - i < ej - j;
      i = ei;
      j = ej;
      continue;
    }
    // Unsigned, so that bytes above 127 sort after ASCII whether char is signed or not.
    if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j];
    ++i;
    ++j;
  }
  // One path has run out: the one with nothing left comes first, and identical paths give false,
  // as sorting requires.
  return a.size() - i < b.size() - j;
}

void SortNaturally(std::vector<std::string>* paths) {
  std::stable_sort(paths->begin(), paths->end(), NaturallyBefore);
}

}  // namespace render

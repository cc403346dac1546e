/*
 * Walks the header line by line, adding up the fewest bytes an item of the current element can
 * take. When the next element line comes, or the header ends, that sum times the element's count
 * is charged against the file's size. The first line that breaks the grammar, or the first count
 * that does not fit, ends the walk with its reason.
 */
#include "ply_check.h"

#include <sstream>
#include <vector>

namespace scene {

namespace {

// Bytes a value of the type takes in a binary file; 0 for a type that is none of PLY's.
int TypeBytes(const std::string& t) {
  if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
  if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
  if (t == "int" || t == "uint" || t == "int32" || t == "uint32" || t == "float" || t == "float32")
    return 4;
  if (t == "double" || t == "float64") return 8;
  return 0;
}

bool Whole(const std::string& s, uint64_t* v) {
  // Nineteen digits at most, so that the sum below stays under 2^64 (about 1.8e19).
  if (s.empty() || s.size() > 19) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (uint64_t)(c - '0');
  }
  *v = n;
  return true;
}

}  // namespace

bool CheckPlyHeader(const std::string& head, uint64_t fileBytes, std::string* reason) {
  if (head.compare(0, 4, "ply\n") != 0 && head.compare(0, 5, "ply\r\n") != 0) return true;
  // The newline in front makes end_header a whole line, not the tail of a comment.
  size_t end = head.find("\nend_header\n");
  if (end == std::string::npos) end = head.find("\nend_header\r\n");
  if (end == std::string::npos) {
    *reason = head.size() < fileBytes ? "the PLY header has no end_header line in its first " +
                                            std::to_string(head.size() >> 10) + " KiB"
                                      : "the PLY header has no end_header line";
    return false;
  }
  std::istringstream lines(head.substr(0, end));
  std::string line;
  std::getline(lines, line);  // "ply"
  bool binary = false, formatSeen = false, elementSeen = false;
  // The least bytes each element's items take, to hold their counts to the file's size.
  uint64_t least = 0, leastTotal = 0, count = 0;
  const auto closeElement = [&]() -> bool {
    if (!elementSeen) return true;
    // An element without properties still costs a byte an item, which bounds its count and keeps
    // the division from zero.
    const uint64_t each = least == 0 ? 1 : least;
    // Dividing keeps count * each from overflowing. Binary vertices of three floats take 12 bytes,
    // so a 10000-byte file holds 833 at most and a count of 1000 is refused.
    if (count > fileBytes / each) return false;
    leastTotal += count * each;
    return leastTotal <= fileBytes;
  };
  // The "ply" line is already read, so the loop's first line is number 2.
  int number = 1;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    const std::string where = "the PLY header's line " + std::to_string(number);
    if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "format") {
      if (w.size() != 3 ||
          (w[1] != "ascii" && w[1] != "binary_little_endian" && w[1] != "binary_big_endian")) {
        *reason = where + " is not a format PLY has";
        return false;
      }
      binary = w[1] != "ascii";
      formatSeen = true;
    } else if (w[0] == "element") {
      // Closes the previous element before Whole overwrites count and least is reset.
      if (!closeElement()) {
        *reason = "the PLY header counts more items than the file holds";
        return false;
      }
      if (w.size() != 3 || !Whole(w[2], &count)) {
        *reason = where + " is not an element with its count";
        return false;
      }
      elementSeen = true;
      least = 0;
    } else if (w[0] == "property") {
      const bool list = w.size() == 5 && w[1] == "list";
      const bool plain = w.size() == 3;
      // The word count is tested before the types, so w[2] and w[3] are read only when they exist.
      if (!elementSeen || (!list && !plain) || TypeBytes(w[list ? 2 : 1]) == 0 ||
          (list && TypeBytes(w[3]) == 0)) {
        *reason = where + " is not a property PLY has";
        return false;
      }
      // A binary item holds each plain value and each list's count; a text one at least a
      // digit and a space for each.
      least += binary ? (uint64_t)TypeBytes(w[list ? 2 : 1]) : 2;
    } else {
      *reason = where + " is none of PLY's";
      return false;
    }
  }
  if (!formatSeen) {
    *reason = "the PLY header has no format line";
    return false;
  }
  // No element line follows the last element, so it is closed here.
  if (!closeElement()) {
    *reason = "the PLY header counts more items than the file holds";
    return false;
  }
  return true;
}

}  // namespace scene

/*
 * Matches a name against a wildcard pattern by decoding both to code points and walking them
 * together, with recursion at each star, so that "?" takes one whole character rather than one
 * byte.
 */
#include "user/wildcard.h"

#include <cwctype>

#include "user/core.h"

namespace plx {
namespace {

char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

bool match(const std::u32string& p, size_t pi, const std::u32string& n, size_t ni) {
  while (pi < p.size()) {
    char32_t c = p[pi];
    if (c == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      // Tries each tail of the name, the empty one included: for "*b" and "ab", k = 0 fails on 'a'
      // and k = 1 matches.
      for (size_t k = ni; k <= n.size(); ++k)
        if (match(p, pi, n, k)) return true;
      return false;
    }
    // A ".*" or "." that ends the pattern also matches the end of a name without extension.
    if (c == '.' && ni == n.size()) {
      size_t rest = pi + 1;
      while (rest < p.size() && p[rest] == '*') ++rest;
      return rest == p.size();
    }
    if (ni == n.size()) return false;
    if (c != '?' && fold(c) != fold(n[ni])) return false;
    ++pi;
    ++ni;
  }
  return ni == n.size();
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  return match(utf8_decode(pattern), 0, utf8_decode(name), 0);
}

}  // namespace plx

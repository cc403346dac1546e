// File-name patterns with the meaning they have on Windows.
#pragma once

#include <string>

namespace plx {

// True when `name` (UTF-8) matches `pattern`: "*" any run of characters, "?" one character,
// letters compared without regard to case; "*.*" matches every name, with or without a dot,
// and a trailing ".*" or "." also matches a name that has no extension.
bool wildcard_match(const std::string& pattern, const std::string& name);

}  // namespace plx

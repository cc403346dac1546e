// What each input names, turned into a depth map: an image file, standard input, or the
// built-in map; and the lists of --files-from expanded into inputs.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace render {

// The longest line a list may hold: the longest path the system opens, less its terminator.
constexpr size_t kMaxListLine = 4095;

// Appends one input per non-empty line of the list at `listPath` ("-": standard input),
// reading it as it comes, so a list of any length costs only its inputs. A line longer
// than a path can be, or holding a zero byte, is that line's failure: one message in
// *lineFailures ("<list>: line N: <why>"), and the list goes on. False with *reason when
// the list cannot be read at all (then the lines read so far stay appended).
bool ReadInputList(const std::string& listPath, std::vector<InputSpec>* inputs,
                   std::vector<std::string>* lineFailures, std::string* reason);

// The input's name in messages and its output name's stem ("-" is "stdin", the built-in
// map "builtin-WxH").
std::string InputName(const InputSpec& input);
std::string OutputStem(const InputSpec& input);

}  // namespace render

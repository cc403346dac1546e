// What each input names, turned into a depth map: an image file, standard input, or the
// built-in map; and the lists of --files-from expanded into inputs.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace render {

// Appends one input per non-empty line of the list at `listPath` ("-": standard input).
bool ReadInputList(const std::string& listPath, std::vector<InputSpec>* inputs,
                   std::string* reason);

// The input's name in messages and its output name's stem ("-" is "stdin", the built-in
// map "builtin-WxH").
std::string InputName(const InputSpec& input);
std::string OutputStem(const InputSpec& input);

bool LoadDepth(const InputSpec& input, DepthMap* out, std::string* reason);

}  // namespace render

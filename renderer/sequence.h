// The frames of a frame sequence: the files a printf pattern numbers ("depth/%05d.png"), or
// the files of a folder or a list, in natural order.
#pragma once

#include <string>
#include <vector>

namespace render {

// Whether the path's last part holds one printf number conversion, "%d" or "%0Nd" ("%%"
// stands for a percent sign), and nothing else that printf would change.
bool IsFramePattern(const std::string& path);

// The pattern with number n in its place.
std::string FrameName(const std::string& pattern, long long n);

// The frames the pattern numbers: every number from the least to the greatest of the
// files in its folder that it matches, so that a gap is a frame whose file is missing
// (reading it fails, naming it). False with *reason when the folder cannot be read or
// no file matches ("no file matches").
bool ExpandFramePattern(const std::string& pattern, std::vector<std::string>* frames,
                        std::string* reason);

// The files of a folder (links followed; hidden files and folders left out), naturally
// ordered. False with *reason (strerror's text) when it cannot be read.
bool ListFolderFrames(const std::string& folder, std::vector<std::string>* frames,
                      std::string* reason);

// Sorts paths as people number files: runs of digits by their value, so "2.png" comes
// before "10.png"; otherwise bytewise.
void SortNaturally(std::vector<std::string>* paths);
bool NaturallyBefore(const std::string& a, const std::string& b);

}  // namespace render

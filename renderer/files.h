// Output files: each picture is written into a file that has no name until it is whole,
// then put in place of its target in one step, so that a failed or interrupted run never
// leaves a half-written picture or a temporary file. And the names around them.
#pragma once

#include <string>

namespace render {

// Writes `bytes` as the new content of `path`, replacing any file there in one step. On
// failure `path` is as it was and *reason is strerror's text.
bool ReplaceFileWith(const std::string& path, const std::string& bytes, std::string* reason);

// Writes `bytes` straight into an existing device or FIFO (`-o /dev/full`), or to standard
// output.
bool WriteToDevice(const std::string& path, const std::string& bytes, std::string* reason);
bool WriteStandardOutput(const std::string& bytes, std::string* reason);

// Whether a file could be made in `folder` now (one is made and dropped, leaving no name).
bool FolderWritable(const std::string& folder, std::string* reason);

// The folder part of a path ("." when it has none), and its last component without the
// final extension ("a/b.tar.png" gives "b.tar").
std::string FolderOf(const std::string& path);
std::string StemOf(const std::string& path);
// The last component's extension after its final dot, in lower case ("a/B.PNG" gives
// "png"); empty when it has none.
std::string ExtensionOf(const std::string& path);
// `name` in `folder` ("." gives the bare name).
std::string Joined(const std::string& folder, const std::string& name);

}  // namespace render

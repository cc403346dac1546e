// Whole-file reads and writes through the platform's file calls, and the write-then-rename
// that keeps a failed or interrupted run from leaving a half-written picture.
#pragma once

#include <functional>
#include <string>

#include "win32/types.h"

namespace render {

// The system's text for an error code, without its line end ("Access is denied.").
std::string SystemErrorText(DWORD code);

// The whole of a file's bytes; "-" reads standard input to its end.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* reason);

// Writes all bytes to standard output.
bool WriteStandardOutput(const std::string& bytes, std::string* reason);

// Makes `path` by having `fill` write a new temporary file beside it (a hidden name in the
// same folder, so the rename stays on one file system), then renaming that over `path`.
// On any failure the temporary file is removed and `path` is left as it was.
bool ReplaceFile(const std::string& path,
                 const std::function<bool(const std::string& temp, std::string* reason)>& fill,
                 std::string* reason);

// Writes `bytes` to an open file handle.
bool WriteBytes(HANDLE file, const std::string& bytes, std::string* reason);

// Creates a new, empty file beside `path` (in its folder, named after it, hidden) that no
// other file has the name of; its name in *temp.
bool CreateTemporaryBeside(const std::string& path, std::string* temp, std::string* reason);

// Whether a file could be created in `folder` now: creates and removes a probe file.
bool FolderWritable(const std::string& folder, std::string* reason);

// The folder part of a path ("." when it has none), and its last component without the
// final extension ("a/b.tar.png" gives "b.tar").
std::string FolderOf(const std::string& path);
std::string StemOf(const std::string& path);

// Whether two names reach the same file: the same file when both exist, the same
// normalised absolute path otherwise.
bool SameFile(const std::string& a, const std::string& b);
bool IsFolder(const std::string& path);

}  // namespace render

// A PLY file's header read before the library reads the file: the library's PLY reader runs
// past the end of a header that lacks its end_header line (or loops on it for ever), and
// believes element counts that the file cannot hold.
#pragma once

#include <cstdint>
#include <string>

namespace scene {

// For a file whose first line is "ply": false with *reason when its header is not one the
// reader can take safely ("the PLY header ..."). Files of other kinds pass. The header is
// read from `head`, the file's first bytes (all of them, or at least 64 KiB), of a file of
// `fileBytes` bytes.
bool CheckPlyHeader(const std::string& head, uint64_t fileBytes, std::string* reason);

}  // namespace scene

// Test-only switches of the renderer's system services. Nothing in the program calls these.
#pragma once

// Makes OutputFile::Create use a hidden named temporary beside the target, as it does on a
// file system without unnamed files, instead of an O_TMPFILE file. Process-wide.
void PlxForceNamedTemporaries(bool force);

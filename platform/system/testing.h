// Test-only switches of the renderer's system services. Nothing in the program calls these.
#pragma once

// Makes OutputFile::Create use a hidden named temporary beside the target, as it does on a
// file system without unnamed files, instead of an O_TMPFILE file. Process-wide.
void PlxForceNamedTemporaries(bool force);

// Called by OutputFile::Commit at each sync it makes: `what` is "data" for the new file's
// data (before it takes the target's place) and "folder" for the folder's names (after).
// Null removes the hook. Process-wide.
typedef void (*PlxSyncHook)(const char* what, void* context);
void PlxSetSyncHook(PlxSyncHook hook, void* context);

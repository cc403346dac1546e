/*
 * Turns the error numbers of the plx calls into a bool and a reason text, and takes paths apart as
 * plain strings. The writers and the folder check set *reason only when they return false, so a
 * caller's text survives success. The path helpers never ask the file system, so a path need not
 * exist. No state is shared between calls.
 */
#include "files.h"

#include <cerrno>

#include "plx/system.h"
#include "source.h"

namespace render {

bool ReplaceFileWith(const std::string& path, const std::string& bytes, std::string* reason) {
  plx::OutputFile file;
  int err = file.Create(path);
  // Each step runs only while err is 0, so the first failure is the one reported and a short write
  // never reaches Commit.
  if (err == 0) err = file.Write(bytes.data(), bytes.size());
  if (err == 0) err = file.Commit();
  if (err != 0) {
    *reason = ReasonOf(err);
    return false;
  }
  return true;
}

bool WriteToDevice(const std::string& path, const std::string& bytes, std::string* reason) {
  const int err = plx::WriteToDevice(path, bytes.data(), bytes.size());
  if (err != 0) *reason = ReasonOf(err);
  return err == 0;
}

bool WriteStandardOutput(const std::string& bytes, std::string* reason) {
  const int err = plx::WriteStandardOutput(bytes.data(), bytes.size());
  if (err != 0) *reason = ReasonOf(err);
  return err == 0;
}

bool FolderWritable(const std::string& folder, std::string* reason) {
  plx::FileKind kind = plx::FileKind::kMissing;
  plx::FileId id;
  if (const int err = plx::StatPath(folder, &kind, &id)) {
    *reason = ReasonOf(err);
    return false;
  }
  // StatPath succeeds on a plain file too and leaves no error number, so one is supplied here.
  if (kind != plx::FileKind::kFolder) {
    *reason = ReasonOf(ENOTDIR);
    return false;
  }
  plx::OutputFile probe;
  if (const int err = probe.Create(Joined(folder, "probe"))) {
    *reason = ReasonOf(err);
    return false;
  }
  probe.Discard();
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a.png" the slash is at 0, and the substr below would give an empty folder instead of the
  // root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // In "a.b/c" the last dot belongs to the folder, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return ext;
}

std::string StemOf(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot belongs to the name.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  // The root already ends in a slash: "/" and "a" give "/a".
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace render

/*
 * Shared helpers of the setup loops: form texts turned into numbers and names, the list of a
 * database's files, removal under the database's lock, and error boxes. RemoveRenamedFiles first
 * moves the help file to the new name, then passes the old name's other files to
 * RemoveDatabaseFiles. That function resolves each path to its spelling on disk and removes the
 * files through the shell port only while the lock is held; whatever stays is reported in one box.
 */
#include "manager/setup_common.h"

#include <filesystem>
#include <system_error>

#include "formats/setup_files.h"
#include "platform/dosfile.h"
#include "store/store_lock.h"
#include "util/utilities.h"

namespace fenk::manager {

int32_t FormNumber(const std::string& text) { return TextToInt(text); }

int32_t FormLevel(const std::string& text) {
  const int32_t level = FormNumber(text);
  // "0", "-3" and "abc" all save as level 1.
  return level <= 0 ? 1 : level;
}

uint8_t FormByte(const std::string& text) {
  const int32_t n = FormNumber(text);
  // Clamped at both ends: "300" gives 255, "-4" gives 0.
  return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

// An empty text counts as blank too.
bool BlankText(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

std::string BareName(const std::string& typed) {
  std::string name = typed;
  // Cuts after the last backslash, slash or colon, then at the first dot: "C:\DATA\ABC.TXT" gives
  // "ABC", and "A.B.C" gives "A".
  const size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string UpperText(std::string text) {
  UpperCaseText(text);
  return text;
}

std::vector<std::string> DatabaseFilePaths(const std::string& homeDir, const std::string& name, char type) {
  std::vector<std::string> paths = {platform::JoinPath(homeDir, name + "." + type + "CL"),
                                    HelpFileName(homeDir, name), DataFileName(homeDir, name)};
  for (int k = 1; k <= MaxKeys; ++k) paths.push_back(KeyIndexName(homeDir, name, k));
  return paths;
}

void ReportKeptFiles(UiPort& ui, const std::vector<std::string>& kept) {
  if (kept.empty()) return;
  std::string text = "Could not remove";
  for (const std::string& path : kept) text += " " + path;
  ui.MessageBox(BoxKind::Error, text);
}

void RemoveRenamedFiles(const ManagerState& state, UiPort& ui, ShellPort& shell, const std::string& oldName,
                        const std::string& newName, char type) {
  const std::string oldHelp = HelpFileName(state.HomeDir, oldName);
  const std::string newHelp = HelpFileName(state.HomeDir, newName);
  // The help file moves only when the new name has none, so an existing one is never overwritten;
  // a rename error is ignored.
  if (platform::FileExists(oldHelp) && !platform::FileExists(newHelp)) {
    std::error_code error;
    std::filesystem::rename(platform::ResolveDosPath(oldHelp), platform::ResolveDosPath(newHelp), error);
  }
  std::vector<std::string> paths;
  for (const std::string& path : DatabaseFilePaths(state.HomeDir, oldName, type))
    if (path != oldHelp) paths.push_back(path);
  // Only Type 2 adds the owner index.
  if (type == '2') paths.push_back(OwnerIndexName(state.HomeDir, oldName));
  RemoveDatabaseFiles(ui, shell, state.HomeDir, oldName, paths);
}

void RemoveDatabaseFiles(UiPort& ui, ShellPort& shell, const std::string& homeDir, const std::string& name,
                         std::vector<std::string> paths) {
  // Exact names as they are on disk, so a file spelt in another case goes too.
  for (std::string& path : paths)
    if (platform::FileExists(path)) path = platform::ResolveDosPath(path);
  // When held() is false, nothing is removed and each file still present is reported as kept.
  StoreDatabaseChange change(StoreLockFileName(homeDir, name));
  if (!change.held()) {
    std::vector<std::string> kept;
    for (const std::string& path : paths)
      if (platform::FileExists(path)) kept.push_back(path);
    return ReportKeptFiles(ui, kept);
  }
  // The shell port returns only the files that exist but could not be removed.
  ReportKeptFiles(ui, shell.RemoveFiles(paths));
}

bool SaveSetupFile(UiPort& ui, const std::string& path, int error) {
  // Error 0 means the write succeeded and no box is shown.
  if (error == 0) return true;
  ui.MessageBox(BoxKind::Error, "Problem Saving " + path);
  return false;
}

}  // namespace fenk::manager

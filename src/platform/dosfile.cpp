// DOS names on a case-sensitive file system, and DOS sharing on flock. All
// case-insensitive name matching of the programs lives here.
#include "platform/dosfile.h"
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fenk::platform {
namespace {

// Folds only ASCII letters; code page 437 letters above 7Fh keep their case.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // The case-insensitive order decides first, then length, then raw bytes, so names differing only
  // in case still sort in a fixed order: "DATA.DBF" comes before "Data.dbf", since 'A' (65) is
  // below 'a' (97).
  return a < b;
}

// DOS wildcard match ignoring case: "*" any run, "?" any one character.
bool WildMatch(const char* pat, const char* name) {
  const char* starPat = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pat == '*') {
      // Remembers where the star matched, so that a later mismatch can retry with the star taking
      // one more character of the name.
      starPat = ++pat;
      starName = name;
    } else if (*pat == '?' || (*pat && Upper(*pat) == Upper(*name))) {
      ++pat, ++name;
    } else if (starPat) {
      pat = starPat;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// The entry of dir that is spelled like name ignoring case: the exact
// spelling when it exists, else the first match in name order.
bool MatchEntry(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st {};
  const std::string exact = dir.empty() ? name : JoinPath(dir, name);
  // lstat, so an entry spelled exactly as asked wins even when it is a dangling symbolic link.
  if (lstat(exact.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  std::vector<std::string> matches;
  for (const std::string& e : DirEntries(dir))
    if (SameNameNoCase(e, name)) matches.push_back(e);
  if (matches.empty()) return false;
  // Among several case variants, the one LessNoCase puts first is chosen, so the pick does not
  // depend on the order readdir gives.
  std::sort(matches.begin(), matches.end(), LessNoCase);
  found = matches.front();
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  if (last == '/' || last == '\\') return dir + name;
  return dir + "/" + name;
}

std::string ResolveDosPath(const std::string& dosPath) {
  std::string path = dosPath;
  // A drive letter is dropped, so "C:\FENK\X.DBF" resolves like "\FENK\X.DBF", from the root; a
  // bare "C:" gives an empty path.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.erase(0, 2);
  if (path.empty()) return path;

  const bool absolute = path[0] == '/' || path[0] == '\\';
  const bool trailing = path.back() == '/' || path.back() == '\\';
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      // Empty components are skipped, so doubled separators collapse into one '/'.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);

  std::string result = absolute ? "/" : "";
  bool matching = true;  // stops at the first component that does not exist
  for (const std::string& p : parts) {
    std::string name = p;
    if (matching && p != "." && p != "..") {
      // Each component is looked up in the directory resolved so far. After the first one that
      // matches nothing, the rest is kept as typed, so a file yet to be created gets the spelling
      // it was given.
      if (!MatchEntry(result, p, name)) matching = false;
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += name;
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  return result;
}

bool FileExists(const std::string& dosPath) {
  const std::string path = ResolveDosPath(dosPath);
  struct stat st {};
  // A directory does not count as a file.
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> FindFiles(const std::string& dir, const std::string& pattern) {
  const std::string resolved = dir.empty() ? "" : ResolveDosPath(dir);
  std::vector<std::string> out;
  for (const std::string& name : DirEntries(resolved)) {
    if (!WildMatch(pattern.c_str(), name.c_str())) continue;
    struct stat st {};
    const std::string full = resolved.empty() ? name : JoinPath(resolved, name);
    // stat follows links; only regular files are listed, by their bare names, in case-insensitive
    // order.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(name);
  }
  std::sort(out.begin(), out.end(), LessNoCase);
  return out;
}

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return DosOk;
    case ENOENT: return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EWOULDBLOCK: return DosAccessDenied;
    case EBADF: return DosInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DosDiskFull;
    default: return 162;  // the run-time library's "hardware failure"
  }
}

OpenResult OpenDosFile(const std::string& dosPath, OpenMode mode) {
  OpenResult result;
  const std::string path = ResolveDosPath(dosPath);
  if (path.empty()) {
    result.dosError = DosFileNotFound;
    return result;
  }
  // Refused before open, because opening a directory read-only would succeed on Linux.
  if (IsDirectory(path)) {
    result.dosError = DosAccessDenied;
    return result;
  }
  int flags = O_CLOEXEC;
  int lock = LOCK_EX;
  switch (mode) {
    // Readers share a lock and every other mode takes an exclusive one, the way DOS sharing lets
    // readers in together but lets one writer shut out everyone else.
    case OpenMode::ReadOnly: flags |= O_RDONLY; lock = LOCK_SH; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::Append: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
    // Truncated only once the lock is held, so that a file another program
    // is using is never emptied under it.
    case OpenMode::Create: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  // The creation hook is asked only when CreateNew will actually make the file; a nonzero DOS
  // error from it aborts the open before anything exists on disk.
  if (mode == OpenMode::CreateNew && CurrentFileWriteHooks().beforeCreate && !FileExists(path)) {
    result.dosError = CurrentFileWriteHooks().beforeCreate(path);
    if (result.dosError != 0) return result;
  }
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A missing directory on the way to a file being made is "path not found".
    const bool creating = (flags & O_CREAT) != 0;
    result.dosError = (creating && errno == ENOENT) ? DosPathNotFound : DosErrorFromErrno(errno);
    return result;
  }
  int r;
  do {
    // Non-blocking: a file another program holds locked fails at once with access denied, as a DOS
    // sharing violation would, instead of waiting.
    r = flock(fd, lock | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int err = errno;
    close(fd);
    result.dosError = (err == EWOULDBLOCK) ? DosAccessDenied : DosErrorFromErrno(err);
    return result;
  }
  if (mode == OpenMode::Create && ftruncate(fd, 0) < 0) {
    const int err = errno;
    close(fd);
    result.dosError = DosErrorFromErrno(err);
    return result;
  }
  result.fd = fd;
  return result;
}

}  // namespace fenk::platform

/*
 * Builds the paths of a database's files, reads and writes the setup and title files, and turns
 * Type 1 lines and Type 2 values into index keys and line texts. A setup file is read as one raw
 * copy of the struct's bytes from the start of the file. It is written by filling a temporary file
 * beside it and renaming that over it. Keys are cut to 15 characters before UpperCaseText. Type 2
 * line texts are joined and split around FieldSeparator within 80 characters.
 */
#include "formats/setup_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dosfile.h"
#include "util/utilities.h"

namespace fenk {

namespace {

std::string WithDir(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : platform::JoinPath(dir, name);
}

// Loops until size bytes are in, carrying on after short reads and EINTR. An end of file before
// that gives DosReadPastEnd, and the bytes already copied stay in record. Returns 0 when every
// byte was read.
int ReadFirstRecord(const std::string& path, void* record, size_t size) {
  platform::OpenResult open = platform::OpenDosFile(path, platform::OpenMode::ReadOnly);
  if (open.fd < 0) return open.dosError;
  size_t done = 0;
  int error = 0;
  auto* bytes = static_cast<unsigned char*>(record);
  while (done < size) {
    ssize_t n = ::read(open.fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = platform::DosErrorFromErrno(errno);
      break;
    }
    if (n == 0) {
      error = platform::DosReadPastEnd;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(open.fd);
  return error;
}

// The bytes go to a temporary file beside the target, which is then renamed
// over it: a reader (the door at start) sees the old file or the new one,
// never a short one, and a failed write leaves the old file as it was. An
// existing file whose name differs only in case is the one replaced.
int WriteWholeFile(const std::string& path, const void* data, size_t size) {
  const std::string target = platform::ResolveDosPath(path);
  // The process id and this counter give every call its own temporary name. With CreateNew, a
  // second writer cannot open the same temporary. Example: target "/db/FOO.2CL" gives
  // "/db/FENK1234-1.$$$".
  static unsigned serial = 0;
  const size_t slash = target.find_last_of('/');
  const std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                           "FENK" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".$$$";
  platform::OpenResult open = platform::OpenDosFile(temp, platform::OpenMode::CreateNew);
  if (open.fd < 0) return open.dosError;
  size_t done = 0;
  int error = 0;
  auto* bytes = static_cast<const unsigned char*>(data);
  while (done < size) {
    ssize_t n = ::write(open.fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that stores nothing without an errno is reported as a full disk, which also ends the
    // loop instead of spinning.
    if (n <= 0) {
      error = n < 0 ? platform::DosErrorFromErrno(errno) : int(platform::DosDiskFull);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The fsync comes before the rename, so the name never points at contents not yet on disk.
  if (error == 0 && ::fsync(open.fd) != 0) error = platform::DosErrorFromErrno(errno);
  if (::close(open.fd) != 0 && error == 0) error = platform::DosErrorFromErrno(errno);
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = platform::DosErrorFromErrno(errno);
  // On any failure the temporary is removed. The target was never touched, since the rename is the
  // last step.
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace

std::string DataFileName(const std::string& dir, const std::string& dbName) {
  return WithDir(dir, dbName + ".DAT");
}
std::string KeyIndexName(const std::string& dir, const std::string& dbName, int k) {
  return WithDir(dir, dbName + std::to_string(k) + ".IDX");
}
std::string OwnerIndexName(const std::string& dir, const std::string& dbName) {
  return WithDir(dir, dbName + "O.IDX");
}
std::string HelpFileName(const std::string& dir, const std::string& dbName) {
  return WithDir(dir, dbName + ".HLP");
}

std::string Type1SetupFileName(const Type1Setup& setup) { return setup.DbName.str() + ".1CL"; }
std::string Type2SetupFileName(const Type2Setup& setup) { return setup.DbName.str() + ".2CL"; }
std::string Type3SetupFileName(const Type3Setup& setup) {
  return Type3ShortName(setup.DbfPath) + ".3CL";
}

// Example: "C:\DATA\MEMBERS.DBF" becomes "MEMBERS.DBF", then "MEMBERS". "A:PHONEBOOK.DBF" becomes
// "PHONEBOOK", then is cut to "PHONEBO". A name with no dot keeps its whole text.
std::string Type3ShortName(const std::string& dbfPath) {
  std::string name = dbfPath;
  size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 7) name.resize(7);
  return name;
}

int ReadType1Setup(const std::string& path, Type1Setup& setup) {
  return ReadFirstRecord(path, &setup, sizeof setup);
}
int ReadType2Setup(const std::string& path, Type2Setup& setup) {
  return ReadFirstRecord(path, &setup, sizeof setup);
}
int ReadType3Setup(const std::string& path, Type3Setup& setup) {
  return ReadFirstRecord(path, &setup, sizeof setup);
}
int WriteType1Setup(const std::string& path, const Type1Setup& setup) {
  return WriteWholeFile(path, &setup, sizeof setup);
}
int WriteType2Setup(const std::string& path, const Type2Setup& setup) {
  return WriteWholeFile(path, &setup, sizeof setup);
}
int WriteType3Setup(const std::string& path, const Type3Setup& setup) {
  return WriteWholeFile(path, &setup, sizeof setup);
}

bool ReadTitleFile(const std::string& path, std::string& title) {
  TextFile file;
  if (!OpenTextShared('R', path, file)) return false;
  std::string line;
  // An empty file still counts as read: the title is cleared and true is returned.
  if (ReadTextLine(file, line)) {
    if (line.size() > 60) line.resize(60);
    title = line;
  } else {
    title.clear();
  }
  CloseText(file);
  return true;
}

int WriteTitleFile(const std::string& path, const std::string& title) {
  std::string text = title + "\r\n";
  return WriteWholeFile(path, text.data(), text.size());
}

std::string MakeKey(const std::string& value) {
  // The cut comes first, so UpperCaseText only ever sees the 15 characters that are kept.
  std::string key = value.size() > 15 ? value.substr(0, 15) : value;
  UpperCaseText(key);
  return key;
}

std::string Type1Key(const Type1Setup& setup, int k, const std::string& text) {
  int position = setup.KeyPosition[k - 1];
  int length = setup.KeyLength[k - 1];
  // A position of 0 in the setup is read as 1. substr stops at the end of the text, so position 5
  // and length 10 on "ABC DEFG" give "DEFG". A position past the end gives an empty key.
  if (position < 1) position = 1;
  std::string part;
  if (static_cast<size_t>(position) <= text.size()) part = text.substr(position - 1, length);
  return MakeKey(part);
}

int Type1KeyLength(const Type1Setup& setup, int k) {
  int length = setup.KeyLength[k - 1];
  return length < 15 ? length : 15;
}

std::string JoinLineValues(const std::string values[MaxLineFields]) {
  std::string text;
  for (int j = 0; j < MaxLineFields; ++j) {
    text += values[j];
    // Cutting after each value and after each separator keeps the text at 80 at most. Example: a
    // 70-character value and its separator make 71. A 20-character value then makes 91, which is
    // cut to 80. Its separator is then cut off too, so that value has no closing separator.
    if (text.size() > 80) text.resize(80);
    text += FieldSeparator;
    if (text.size() > 80) text.resize(80);
  }
  return text;
}

void SplitLineValues(const std::string& text, std::string values[MaxLineFields]) {
  std::string rest = text.size() > 80 ? text.substr(0, 80) : text;
  for (int j = 0; j < MaxLineFields; ++j) values[j].clear();
  for (int j = 0; j < MaxLineFields; ++j) {
    size_t bar = rest.find(FieldSeparator);
    // A value with no closing separator is not taken and the loop stops. That value and the ones
    // after it stay empty.
    if (bar == std::string::npos) break;
    values[j] = rest.substr(0, bar);
    rest.erase(0, bar + 1);
  }
}

std::vector<Type2KeyField> Type2KeyFields(const Type2Setup& setup) {
  std::vector<Type2KeyField> keys;
  // All five lines are scanned whatever LineCount says. Key fields past the fifth are left out, so
  // they get no index.
  for (int i = 0; i < MaxType2Lines; ++i)
    for (int j = 0; j < MaxLineFields; ++j)
      if (setup.Lines[i].FieldKind[j] == FieldKey && keys.size() < MaxKeys)
        keys.push_back({i, j});
  return keys;
}

int Type2KeyLength(const Type2Setup& setup, const Type2KeyField& key) {
  int length = setup.Lines[key.line].FieldLength[key.field];
  return length < 15 ? length : 15;
}

}  // namespace fenk

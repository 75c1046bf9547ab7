/*
 * Writes the local screen model as text to the file named by FENK_SCREEN_DUMP, at program exit and
 * whenever a harness on the descriptor in FENK_SCREEN_SYNC_FD asks for it. InitScreenDump reads
 * both settings once. ScreenDumpRequested drains the descriptor without blocking and counts the
 * received bytes as requests. AnswerScreenDumpRequests then writes one dump for all of them and
 * sends a single 'k' back. The dump is a header line, a cursor, window and bell line, and one line
 * of hex per screen row.
 */
#include "terminal/screen_dump.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime_error.h"
#include "platform/screen.h"

namespace fenk {
namespace {

namespace screen = platform::screen;

std::string dumpPath;
int syncFd = -1;
bool initialised = false;

// Bytes read from the sync descriptor since the last answer; each byte counts as one request.
int requestsPending = 0;

// Reads what the harness has sent; false when it has gone.
bool ReadRequests() {
  for (;;) {
    pollfd p{syncFd, POLLIN, 0};
    // Nothing waiting, or a failed poll, ends the drain with the harness still counted as present.
    if (poll(&p, 1, 0) <= 0) return true;
    char request[64];
    const ssize_t n = read(syncFd, request, sizeof request);
    if (n < 0 && errno == EINTR) continue;
    // End of file, or a read error other than EINTR, means the harness has gone.
    if (n <= 0) return false;
    requestsPending += static_cast<int>(n);
  }
}

void DumpAtExit() {
  if (!dumpPath.empty()) WriteScreenDump(dumpPath);
  // A request left unread would make the harness's end of the socket fail
  // with a reset instead of seeing the program end.
  if (syncFd >= 0) ReadRequests();
}

void Hex(std::string& out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  // Only the low byte is written, as two lowercase digits, so 0x1a7 gives "a7".
  out += digits[(value >> 4) & 0xF];
  out += digits[value & 0xF];
}

}  // namespace

void InitScreenDump() {
  if (initialised) return;
  initialised = true;
  if (const char* path = std::getenv("FENK_SCREEN_DUMP"); path && *path) dumpPath = path;
  if (const char* fd = std::getenv("FENK_SCREEN_SYNC_FD"); fd && *fd) syncFd = std::atoi(fd);
  // The exit hooks are registered only when a dump path is set, so a sync descriptor on its own is
  // not drained at exit.
  if (!dumpPath.empty()) {
    std::atexit(DumpAtExit);
    platform::AtProgramExit(DumpAtExit);
  }
}

bool ScreenDumpRequested() {
  if (syncFd < 0) return false;
  if (!ReadRequests()) {
    syncFd = -1;  // the harness has gone
    requestsPending = 0;
  }
  return requestsPending > 0;
}

void AnswerScreenDumpRequests() {
  if (syncFd < 0 || requestsPending == 0) return;
  // Several pending requests get one dump and one acknowledgement.
  requestsPending = 0;
  if (!dumpPath.empty()) WriteScreenDump(dumpPath);
  const char ack = 'k';
  // MSG_NOSIGNAL stops a closed socket from raising SIGPIPE. If send fails, write is tried, and
  // the descriptor is given up only when both fail.
  if (send(syncFd, &ack, 1, MSG_NOSIGNAL) < 0 && write(syncFd, &ack, 1) < 0) syncFd = -1;
}

void ServiceScreenDumpRequests() {
  if (ScreenDumpRequested()) AnswerScreenDumpRequests();
}

std::string ScreenDumpText() {
  std::string out = "FENK-SCREEN 1\n";
  out += "cursor " + std::to_string(screen::CursorColumn()) + " " + std::to_string(screen::CursorRow()) +
         " window " + std::to_string(screen::WindowLeft()) + " " + std::to_string(screen::WindowTop()) + " " +
         std::to_string(screen::WindowRight()) + " " + std::to_string(screen::WindowBottom()) + " bells " +
         std::to_string(screen::BellCount()) + "\n";
  for (int row = 1; row <= screen::Rows; ++row) {
    // Each row line holds the characters' hex and then the attributes' hex, so 80 columns give 320
    // digits.
    for (int col = 1; col <= screen::Columns; ++col) Hex(out, screen::CellAt(row, col).ch);
    for (int col = 1; col <= screen::Columns; ++col) Hex(out, screen::CellAt(row, col).attr);
    out += '\n';
  }
  return out;
}

bool WriteScreenDump(const std::string& path) {
  // Written aside and renamed, so a reader never sees half a screen.
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const std::string text = ScreenDumpText();
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // On failure the .tmp file stays and any earlier dump at path is left as it was.
  if (std::fclose(f) != 0 || !ok) return false;
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace fenk

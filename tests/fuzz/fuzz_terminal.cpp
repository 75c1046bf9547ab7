// The caller's input as the terminal layer decodes it: a telnet (or raw)
// socket line with its commands, subnegotiations and CR NUL / CR LF, UTF-8
// from the caller when the line speaks it; and the local keyboard's terminal
// sequences (arrows, function keys, Alt keys, UTF-8) turned into PC keys.
//
// Input: a flags byte, the bytes the caller sends (a part), the bytes the
// local keyboard sends (the rest).
//   bit 0  a raw socket (no telnet)
//   bit 1  the line speaks UTF-8
//   bits 2-7  the caller's bytes arrive in pieces of this many bytes (+1),
//             half a second of clock time apart
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "terminal/line_endpoint.h"

namespace fenk::fuzz {
namespace {

void Drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

void TakeAll(LineEndpoint& line) {
  for (int i = 0; i < 1 << 16 && LineDataReady(line); ++i) LineReadByte(line);
}

void CallerLine(uint8_t flags, const std::string& bytes) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  SetLineUtf8((flags & 2) != 0);
  LineEndpoint line;
  std::string error;
  const std::string setting = "fd:" + std::to_string(ends[0]) + ((flags & 1) ? ":raw" : "");
  if (OpenLine(setting, line, error)) {
    const size_t piece = size_t(flags >> 2) + 1;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const std::string part = bytes.substr(at, piece);
      if (write(ends[1], part.data(), part.size()) < 0) break;
      TakeAll(line);
      Drain(ends[1]);
      platform::AdvanceVirtualClock(500);
    }
    shutdown(ends[1], SHUT_WR);
    TakeAll(line);
    for (int c : {0x61, 0xFF, 0xB3, 0x0D, 0x1B}) LineWriteByte(line, uint8_t(c));
    LineFlush(line);
    Drain(ends[1]);
    CloseLine(line);
  }
  SetLineUtf8(false);
  close(ends[0]);
  close(ends[1]);
}

void LocalKeyboard(const std::string& bytes) {
  platform::ConsoleInjectKeys(bytes);
  for (size_t i = 0; i <= bytes.size() * 2 && platform::ConsoleKeyWaiting(); ++i) platform::ConsoleReadKey();
}

}  // namespace
}  // namespace fenk::fuzz

FENK_FUZZ_TARGET(terminal) {
  using namespace fenk::fuzz;
  PrepareProcess();
  DescriptorScope descriptors;
  Parts input(data, size);
  const uint8_t flags = input.Byte();
  CallerLine(flags, input.Take());
  LocalKeyboard(input.Rest());
  return 0;
}

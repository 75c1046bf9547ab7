// In-process tests of the terminal: the caller is the other end of a
// socketpair that the program sees as FENK_COM1=fd:N:raw, and the clock is
// virtual (every idle pass moves it 50 ms on).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/screen.h"
#include "support/ansi_screen.h"
#include "terminal/fossil_driver.h"
#include "terminal/serial.h"
#include "terminal/serial_layers.h"
#include "terminal/session.h"
#include "terminal/stop_signal.h"
#include "terminal/terminal.h"

namespace fenk::test {

inline platform::DateTime At(int hour, int minute, int second = 0) {
  platform::DateTime t;
  t.year = 2026, t.month = 12, t.day = 12;
  t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

class LineFixture : public ::testing::Test {
 protected:
  // The caller's side of the line.
  int peer = -1;
  int doorSide = -1;

  void StartSession(SerialKind kind, bool ansi, platform::DateTime start = At(10, 0)) {
    platform::UseVirtualClock(start);
    ConsoleFollowsPort = false;  // never the terminal the tests run in
    SelectSerialLayer(kind);
    uart::ResetHardware();
    fossil::ResetDriver();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer = sv[0];
    doorSide = sv[1];
    setenv("FENK_COM1", ("fd:" + std::to_string(doorSide) + ":raw").c_str(), 1);
    setenv("FENK_COM2", ("fd:" + std::to_string(doorSide) + ":raw").c_str(), 1);
    InitTerminal();
    LocalMode = false;
    LocalColour = true;
    AnsiEnabled = ansi;
    MinutesAllowed = MinutesLeft = 60;
    StartMinute = static_cast<int16_t>(platform::MinuteOfDay());
  }

  void OpenLine(int port = 1) { OpenComPort(port); }

  void TearDown() override {
    if (CurrentSerialLayer() == SerialKind::Uart) {
      uart::CloseComPort();
      uart::ResetHardware();
    }
    fossil::ResetDriver();
    SelectSerialLayer(SerialKind::Uart);
    ReleaseStopSignals();  // the test program keeps its own signal handling
    if (peer >= 0) close(peer);
    if (doorSide >= 0) close(doorSide);
    unsetenv("FENK_COM1");
    unsetenv("FENK_COM2");
    platform::UseRealClock();
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(peer, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The caller hangs up, after anything typed before.
  void CallerHangsUp() {
    close(peer);
    peer = -1;
  }

  // Everything the door has sent so far. The line gathers output until the
  // door waits; the test looks as the door's next wait would let it.
  std::string Received() {
    std::string out;
    if (peer < 0) return out;
    FlushCallerOutput();
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      char buf[4096];
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  static std::string LocalRow(int row) {
    std::string text = platform::screen::RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  static std::string LocalText() {
    std::string out;
    for (int r = 1; r <= platform::screen::Rows; ++r) out += LocalRow(r) + "\n";
    return out;
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  }
};

}  // namespace fenk::test

// A real telnet client (Debian's telnet) on a socket line: the door asks for
// character mode, the client negotiates and sends its own line ends, and no
// negotiation byte ever reaches the door as a key.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

#include "support/caller_harness.h"

namespace fenk::test {
namespace {

std::string FindTelnet() {
  for (const char* path : {"/usr/bin/telnet", "/bin/telnet", "/usr/bin/telnet.netkit", "/usr/bin/inetutils-telnet"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

// The telnet client under a pty, as a caller's terminal would run it. Its
// .telnetrc makes it show its option processing and the bytes it sends
// ("SENT DO ECHO", "> 0x0<tab>68690d00").
class TelnetClient {
 public:
  TelnetClient(const std::string& program, int port) {
    char dir[] = "/tmp/fenk-telnet-XXXXXX";
    if (mkdtemp(dir)) {
      home_ = dir;
      FILE* rc = std::fopen((home_ + "/.telnetrc").c_str(), "w");
      if (rc) {
        std::fputs("127.0.0.1\n toggle options\n toggle netdata\n", rc);
        std::fclose(rc);
      }
    }
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      const std::string portText = std::to_string(port);
      setenv("TERM", "ansi", 1);
      setenv("HOME", home_.c_str(), 1);
      execl(program.c_str(), program.c_str(), "127.0.0.1", portText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TelnetClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (!home_.empty()) {
      unlink((home_ + "/.telnetrc").c_str());
      rmdir(home_.c_str());
    }
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }

  const std::string& Screen() const { return screen_; }

  // The bytes the client sent, from its own hex lines.
  std::string SentHex() const {
    std::string hex;
    for (size_t at = screen_.find("> 0x"); at != std::string::npos; at = screen_.find("> 0x", at + 1)) {
      const size_t tab = screen_.find('\t', at);
      const size_t end = screen_.find_first_of("\r\n", tab);
      if (tab != std::string::npos && end != std::string::npos) hex += screen_.substr(tab + 1, end - tab - 1);
    }
    return hex;
  }

  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // What the caller reads: the screen without the client's hex lines, which
  // it prints wherever a segment arrives, also inside the door's text.
  std::string Shown() const {
    std::string shown;
    size_t at = 0;
    while (at < screen_.size()) {
      const size_t trace = FindTrace(at);
      if (trace == std::string::npos) break;
      shown.append(screen_, at, trace - at);
      at = screen_.find('\n', trace) + 1;
    }
    if (at < screen_.size()) shown.append(screen_, at, std::string::npos);
    return shown;
  }

  // Reads the client's terminal until text has appeared after the last match.
  bool WaitFor(const std::string& text, int ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const std::string shown = Shown();
      const size_t pos = shown.find(text, from_);
      if (pos != std::string::npos) {
        from_ = pos + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "telnet's terminal never showed \"" << text << "\"; it shows:\n" << shown.substr(from_);
        return false;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[1024];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        ADD_FAILURE() << "telnet's terminal closed; it showed:\n" << shown.substr(from_);
        return false;
      }
      screen_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  // The start of the next complete hex line ("< 0x0<tab>6869" or "> 0x..."
  // up to its line end) at or after from, or npos.
  size_t FindTrace(size_t from) const {
    for (size_t at = screen_.find(" 0x", from); at != std::string::npos; at = screen_.find(" 0x", at + 1)) {
      if (at == 0 || (screen_[at - 1] != '<' && screen_[at - 1] != '>')) continue;
      size_t end = at + 3;
      while (end < screen_.size() && std::isxdigit(static_cast<unsigned char>(screen_[end]))) ++end;
      if (end == at + 3 || end >= screen_.size() || screen_[end] != '\t') continue;
      ++end;
      while (end < screen_.size() && std::isxdigit(static_cast<unsigned char>(screen_[end]))) ++end;
      while (end < screen_.size() && screen_[end] == '\r') ++end;
      if (end < screen_.size() && screen_[end] == '\n') return at - 1;
    }
    return std::string::npos;
  }

  std::string home_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  size_t from_ = 0;
};

TEST(TelnetClient, KeysArriveWithoutNegotiationAndWithOneEnter) {
  const std::string telnet = FindTelnet();
  if (telnet.empty()) GTEST_SKIP() << "no telnet client installed";

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  TelnetClient client(telnet, ntohs(address.sin_port));
  ASSERT_TRUE(client.started());
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 30000), 1) << "telnet did not connect";
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  close(listener);

  SessionOptions options;
  options.program = "terminal_probe";
  options.args = {"field:10", "edit:ABC:10", "field:0"};
  options.endpoint = Endpoint::Telnet;
  options.lineDescriptor = connection;
  CallerSession door(options);
  close(connection);

  ASSERT_TRUE(client.WaitFor("field? "));
  client.Type("hi\r");
  ASSERT_TRUE(client.WaitFor("=> [hi]"));
  // The client took up the door's offer of character mode and sent its Enter
  // as CR NUL (or CR LF).
  EXPECT_NE(client.Screen().find("SENT DO ECHO"), std::string::npos) << client.Screen();
  EXPECT_NE(client.Screen().find("SENT DO SUPPRESS GO AHEAD"), std::string::npos);
  const std::string sent = client.SentHex();
  EXPECT_NE(sent.find("fffd01"), std::string::npos) << sent;  // DO ECHO on the wire
  EXPECT_TRUE(sent.find("0d00") != std::string::npos || sent.find("0d0a") != std::string::npos) << sent;
  // A NUL or LF after the Enter, or any negotiation byte, would have been the
  // edit field's first key and replaced its default.
  ASSERT_TRUE(client.WaitFor("edit? "));
  client.Type("\r");
  ASSERT_TRUE(client.WaitFor("=> [ABC]"));
  ASSERT_TRUE(client.WaitFor("field? "));
  client.Type("q");
  ASSERT_TRUE(client.WaitFor("=> [q]"));
  EXPECT_EQ(door.waitForExit(), 0);
  const std::string log = door.stderrText();
  EXPECT_NE(log.find("field:10 => [hi] over=0"), std::string::npos) << log;
  EXPECT_NE(log.find("edit:ABC:10 => [ABC] over=0"), std::string::npos) << log;
}

}  // namespace
}  // namespace fenk::test

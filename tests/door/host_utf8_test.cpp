// UTF-8 callers: what such a caller's terminal shows of the main menu,
// rendered by a real terminal (tmux), against what a code page 437 caller's
// terminal shows; and a typed "é" stored as 82h and shown back as "é".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "door/type2_fixture.h"

namespace fenk::type2test {
namespace {

std::string Door32(const std::string& level, const std::string& emulation) {
  std::string out;
  for (const std::string& line : {std::string("2"), std::string("3"), std::string("38400"), std::string("Talisman"),
                                  std::string("5"), std::string("Jane Roe"), std::string("jroe"), level,
                                  std::string("60"), emulation, std::string("2")})
    out += line + "\r\n";
  return out;
}

// A DOOR32.SYS host: the caller on a telnet socket, no FENK_COMn.
SessionOptions HostOptions(const std::string& home, const std::string& level, const std::string& emulation) {
  SessionOptions o;
  o.home = home;
  o.dropFile.reset();
  o.comPort = 0;
  o.endpoint = test::Endpoint::Telnet;
  o.files = {{"door32.sys", Door32(level, emulation)}};
  return o;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A terminal of 80x25 (tmux with the status line off) that is sent the UTF-8
// bytes; its screen as text, and with its colours.
class Terminal {
 public:
  Terminal() {
    char pattern[] = "/tmp/fenk-tmux-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g default-size 80x25\n";
  }
  ~Terminal() {
    Tmux("kill-server");
    fs::remove_all(dir_);
  }

  // Shows the bytes and waits until the screen holds untilText.
  bool Show(const std::string& utf8, const std::string& untilText) {
    std::ofstream(dir_ / "sent", std::ios::binary) << utf8;
    if (Tmux("new-session -d -x 80 -y 25 \"cat '" + (dir_ / "sent").string() + "'; exec sleep 600\"") != 0)
      return false;
    for (int i = 0; i < 500; ++i) {
      if (Capture("").find(untilText) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Capture(const std::string& flags) {
    Tmux("capture-pane -p " + flags + " > '" + (dir_ / "screen").string() + "'");
    return ReadAll(dir_ / "screen");
  }

 private:
  int Tmux(const std::string& command) {
    const std::string line = "env -u TMUX LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm tmux -u -S '" +
                             (dir_ / "sock").string() + "' -f '" + (dir_ / "tmux.conf").string() + "' " + command +
                             " 2>/dev/null";
    return std::system(line.c_str());
  }
  fs::path dir_;
};

// Code page 437 shown as a code page 437 terminal shows it: through iconv's
// own table, not the door's.
std::string Cp437AsUtf8(const std::string& bytes) {
  char pattern[] = "/tmp/fenk-iconv-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  std::ofstream(dir / "in", std::ios::binary) << bytes;
  const std::string command = "iconv -f CP437 -t UTF-8 '" + (dir / "in").string() + "' > '" + (dir / "out").string() + "'";
  const std::string out = std::system(command.c_str()) == 0 ? ReadAll(dir / "out") : std::string();
  fs::remove_all(dir);
  return out;
}

TEST(Utf8Caller, TheRenderedMainMenuShowsTheSameFrameAndTitleAsACodePage437Callers) {
  if (!Have("tmux") || !Have("iconv")) GTEST_SKIP() << "tmux and iconv are needed to render the screens";
  Type2Home home;

  // The same host and caller; the UTF-8 one says so on DOOR32.SYS's emulation line.
  std::string received[2];
  for (int utf8 = 0; utf8 < 2; ++utf8) {
    CallerSession s(HostOptions(home.path(), "20", utf8 ? "1 UTF8" : "1"));
    ASSERT_TRUE(s.waitFor("Selection:"));
    received[utf8] = s.rawReceived();
    s.type("x");
    EXPECT_EQ(s.waitForExit(), 0);
  }
  EXPECT_EQ(received[0].find("\xe2\x95"), std::string::npos);  // no UTF-8 for the code page 437 caller
  EXPECT_NE(received[1].find("╔"), std::string::npos);
  EXPECT_EQ(received[1].find("\xc9\xcd"), std::string::npos);

  Terminal cp437Terminal, utf8Terminal;
  ASSERT_TRUE(cp437Terminal.Show(Cp437AsUtf8(received[0]), "Selection:"));
  ASSERT_TRUE(utf8Terminal.Show(received[1], "Selection:"));
  const std::string shown = utf8Terminal.Capture("");
  EXPECT_EQ(shown, cp437Terminal.Capture(""));
  EXPECT_EQ(utf8Terminal.Capture("-e"), cp437Terminal.Capture("-e"));  // colours too

  std::string frameTop = "╔", frameSplit = "╠";
  for (int i = 0; i < 72; ++i) frameTop += "═", frameSplit += "═";
  frameTop += "╗";
  frameSplit += "╣";
  EXPECT_NE(shown.find(frameTop + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find(frameSplit), std::string::npos) << shown;
  EXPECT_NE(shown.find("░░▒▒▓▓██  F E N K    M A I N    M E N U  ██▓▓▒▒░░"), std::string::npos) << shown;
  EXPECT_NE(shown.find("░▒"), std::string::npos);
  EXPECT_NE(shown.find("Type 2 Test Board"), std::string::npos) << shown;
  EXPECT_NE(shown.find("║  A    People Directory"), std::string::npos) << shown;
}

TEST(Utf8Caller, ATypedAccentReachesTheRecordAsItsCodePage437ByteAndIsShownBack) {
  Type2Home home;
  SessionOptions o = HostOptions(home.path(), "20", "1");
  o.args = {"PEOPLE.2"};
  o.env = {{"FENK_CHARSET", "UTF-8"}};
  CallerSession s(o);
  const std::pair<std::string, std::string> steps[] = {{"Selection :", "a"},
                                                       {"Full Name :", "Zéd Ünal\r"},
                                                       {"Handle :", "\r"},
                                                       {"City :", "Köln€\r"},  // no code page 437 euro: dropped
                                                       {"Phone :", "555\r"},
                                                       {"Interests :", "\r"},
                                                       {"Press (S)ave, (E)dit or Escape :", "s"}};
  for (const auto& [prompt, keys] : steps) {
    ASSERT_TRUE(s.waitFor(prompt)) << prompt;
    s.type(keys);
  }
  ASSERT_TRUE(s.waitFor("Selection :"));
  EXPECT_NE(s.rawReceived().find("Zéd Ünal"), std::string::npos);  // the echo

  const std::vector<std::string> texts = home.Texts(1);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Z\x82" "d \x9a" "nal" + Sep + Sep + Sep + Sep + Sep);
  EXPECT_EQ(texts[1], "K\x94ln" + Sep + "555" + Sep + Sep + Sep + Sep);
  ASSERT_EQ(home.Entries(1).size(), 1u);
  EXPECT_EQ(home.Entries(1)[0].first, "Z\x82" "D \x9a" "NAL");
  EXPECT_EQ(home.Entries(0), (std::vector<std::pair<std::string, int32_t>>{{"JANE ROE", 1}}));

  // Listed back: the caller sees the letters again, in UTF-8.
  s.type("d");
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  ASSERT_TRUE(s.waitFor("Selection :"));
  const size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "1"));
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  const std::string listing = Since(s, mark);
  EXPECT_NE(listing.find("│Name: \x1b[1;36mZéd Ünal\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("│City: \x1b[1;36mKöln\x1b"), std::string::npos) << listing;
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

}  // namespace
}  // namespace fenk::type2test

// The door and its caller line end to end: output goes out in blocks with the
// caller's bytes unchanged, a read-only listing leaves the store's files as
// they were, a caller who stops reading is let go within the limits, and a
// local session that nobody can type in ends at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "door/door_main.h"
#include "store/checker.h"
#include "terminal/door_home.h"
#include "type2_fixture.h"

extern char** environ;

namespace fenk::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- output in blocks ------------------------------------------------------

// A caller on a packet socket: every write the door makes arrives as one
// packet, so the packets count the door's writes exactly.
struct PacketCaller {
  int mine = -1, theirs = -1;
  std::string received;
  int packets = 0;

  PacketCaller() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    mine = sv[0];
    theirs = sv[1];
  }
  ~PacketCaller() {
    if (mine >= 0) close(mine);
    if (theirs >= 0) close(theirs);
  }
  // Reads packets until text has arrived; false after 20 s without it.
  bool ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{mine, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = recv(mine, buf, sizeof buf, 0);
      if (n <= 0) return false;  // the door has closed the line
      received.append(buf, static_cast<size_t>(n));
      ++packets;
    }
    return true;
  }
  void Type(const std::string& keys) { EXPECT_EQ(send(mine, keys.data(), keys.size(), 0), ssize_t(keys.size())); }
};

struct MenuRun {
  std::string bytes;
  int writes = 0;
};

MenuRun MainMenuOf(const std::string& program, const DoorHome& home) {
  PacketCaller caller;
  SessionOptions options = home.Options(program);
  options.dropFile->graphics = "1";  // colours: escape sequences between the texts
  options.lineDescriptor = caller.theirs;
  CallerSession s(options);
  MenuRun run;
  EXPECT_TRUE(caller.ReadUntil("Selection:")) << caller.received;
  run.bytes = caller.received;
  run.writes = caller.packets;
  // The door's copy of the line is its own; the caller reads to the end, as
  // closing waits until the caller has everything.
  close(caller.theirs);
  caller.theirs = -1;
  caller.Type("X");
  EXPECT_FALSE(caller.ReadUntil("\x01never sent"));
  EXPECT_EQ(s.waitForExit(), 0);
  return run;
}

// fenkfos once wrote every character on its own (1,313 writes for this
// menu): both programs now send the menu in a few blocks, byte for byte the
// same.
TEST(CallerLine, TheMainMenuGoesOutInAFewBlocksWithTheSameBytes) {
  DoorHome home(5);
  const MenuRun uart = MainMenuOf("fenk", home);
  const MenuRun fossil = MainMenuOf("fenkfos", home);
  ASSERT_GT(uart.bytes.size(), 500u);
  EXPECT_EQ(fossil.bytes, uart.bytes);
  EXPECT_LE(fossil.writes, 4) << "writes for " << fossil.bytes.size() << " bytes";
  EXPECT_LE(uart.writes, 4) << "writes for " << uart.bytes.size() << " bytes";
}

// ---- a read-only listing writes nothing ------------------------------------

// Size, modification time (to the nanosecond) and bytes of every file in
// the home but the drop file.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "DORINFO1.DEF") continue;
    struct stat st {};
    stat(entry.path().c_str(), &st);
    files[name] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                  ReadAll(entry.path().string());
  }
  return files;
}

void ExpectUnchanged(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  for (const auto& [name, state] : before) {
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name << " is gone";
    EXPECT_TRUE(it->second == state) << name << " changed";
  }
}

TEST(CallerLine, BrowsingAType1DatabaseLeavesEveryFileAsItWas) {
  DoorHome home(60);
  const auto before = Snapshot(home.path());
  ASSERT_GE(before.size(), 3u);  // title, setup, data, index
  // The file times must be able to tell a write apart from none.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CallerSession s(home.Options("fenkfos"));
  ASSERT_TRUE(StartListing(s));
  int pages = 0;
  while (pages < 10 && s.tryWaitFor("or Press Escape :", 3000)) {
    ++pages;
    s.type("\r");
  }
  EXPECT_GE(pages, 2);
  ASSERT_TRUE(s.waitFor(" Press Enter to Continue :"));
  EXPECT_NE(s.rawReceived().find(DoorHome::Record(60)), std::string::npos);
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("S");  // a search reads every record
  ASSERT_TRUE(s.waitFor("Input :"));
  s.type("10042\r");
  ASSERT_TRUE(s.waitFor(DoorHome::Record(42)));
  ASSERT_TRUE(s.waitFor("Press Enter to Continue"));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
  ExpectUnchanged(before, Snapshot(home.path()));
}

TEST(CallerLine, BrowsingAType2DatabaseLeavesEveryFileAsItWas) {
  using namespace type2test;
  Type2Home home;
  for (int n = 1; n <= 12; ++n) home.Add(Person("Person " + Two(n), "City " + Two(13 - n)));
  const auto before = Snapshot(home.path());
  ASSERT_GE(before.size(), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  for (const char* key : {"1", "2"}) {  // by each key, every page
    ASSERT_TRUE(s.waitFor("Selection :"));
    s.type(key);
    ASSERT_TRUE(s.waitFor(" Or Press Enter to Display from the Begining :"));
    s.type("\r");
    ASSERT_TRUE(s.waitFor(PagePrompt));
    s.type("\r");
    ASSERT_TRUE(s.waitFor(PagePrompt));
    s.type("\r");
    ASSERT_TRUE(s.waitFor(EnterPrompt));
    s.type("\r");
  }
  Leave(s);
  ExpectUnchanged(before, Snapshot(home.path()));
  EXPECT_TRUE(home.CheckAll().empty());
}

// ---- a caller who stops reading --------------------------------------------

struct StallCase {
  const char* name;
  const char* program;
  Endpoint endpoint;
};

class StalledListing : public ::testing::TestWithParam<StallCase> {
 protected:
  // A listing without pauses that no socket buffer can hold.
  DoorHome home{6000};

  // The caller turns the pauses off, starts the listing and stops reading.
  std::unique_ptr<CallerSession> Start(const std::string& minutesAllowed) {
    SessionOptions options = home.Options(GetParam().program);
    options.endpoint = GetParam().endpoint;
    options.dropFile->minutes = minutesAllowed;
    auto s = std::make_unique<CallerSession>(options);
    EXPECT_TRUE(s->waitFor("Selection:"));
    s->type("A");
    EXPECT_TRUE(s->waitFor("Selection :"));
    s->type("P");
    EXPECT_TRUE(s->waitFor("Selection :"));
    s->type("1");
    EXPECT_TRUE(s->waitFor("Begining :"));
    s->stopReading();
    s->type("\r");
    s->waitQuiet(300);  // the line has taken all it will
    return s;
  }

  // Waits up to ms of real time for the door to end.
  static void AllowToEnd(CallerSession& s, int ms) {
    for (int i = 0; i < ms / 50 && s.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Moves the clock a minute at a time until the door is gone; the minutes
  // it took.
  static int MinutesUntilGone(CallerSession& s) {
    int moved = 0;
    while (s.running() && moved < 10) {
      s.advanceClockNow(minutes(1));
      ++moved;
      AllowToEnd(s, 1500);
    }
    return moved;
  }

  void ExpectClosedSoundly(CallerSession& s) {
    EXPECT_EQ(s.waitForExit(), 0);
    EXPECT_TRUE(s.localScreen().Contains("Thanks for Using the FENK Door")) << s.localScreen().Text();
    Type1Setup setup;
    ASSERT_EQ(ReadType1Setup(home.path() + "/LIST.1CL", setup), 0);
    EXPECT_TRUE(CheckDataFile(DataFileName(home.path(), "LIST"), DataRecordSize).empty());
    EXPECT_TRUE(CheckIndexFile(KeyIndexName(home.path(), "LIST", 1), Type1KeyLength(setup, 1), true).empty());
  }
};

// One minute allowed: the listing itself uses it up in its pauses between
// pages, so the first wait for the stalled line ends the session.
TEST_P(StalledListing, IsGoneAtTheTimeLimit) {
  auto s = Start("1");
  AllowToEnd(*s, 10000);
  EXPECT_LE(MinutesUntilGone(*s), 1);
  ExpectClosedSoundly(*s);
  EXPECT_EQ(s->localScreen().Count("Time limit exceeded!"), 1) << s->localScreen().Text();
}

// An hour allowed: the line is let go once it has taken nothing for five
// minutes (a sixth when the first minute came before the line stalled).
TEST_P(StalledListing, IsGoneAfterFiveMinutesWithoutProgress) {
  auto s = Start("60");
  const int moved = MinutesUntilGone(*s);
  EXPECT_GE(moved, 5);
  EXPECT_LE(moved, 6);
  ExpectClosedSoundly(*s);
  const LocalScreen local = s->localScreen();
  EXPECT_EQ(local.Count("Time limit exceeded!"), 0) << local.Text();
  EXPECT_TRUE(local.Contains("Carrier lost!")) << local.Text();
}

INSTANTIATE_TEST_SUITE_P(Lines, StalledListing,
                         ::testing::Values(StallCase{"UartSocket", "fenk", Endpoint::Socketpair},
                                           StallCase{"UartStdio", "fenk", Endpoint::Stdio},
                                           StallCase{"FossilSocket", "fenkfos", Endpoint::Socketpair},
                                           StallCase{"FossilStdio", "fenkfos", Endpoint::Stdio}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- a local session without a keyboard ------------------------------------

// Started as a host would without a drop file: standard input is /dev/null.
// The clock is virtual without a harness, so a door that kept waiting would
// only spin; the test gives it 20 s of real time.
TEST(CallerLine, ALocalSessionWithoutAKeyboardEndsAtOnce) {
  for (const char* program : {"fenk", "fenkfos"}) {
    SCOPED_TRACE(program);
    DoorHome home(3);
    const std::string path = std::string(FENK_BINARY_DIR) + "/src/door/app/" + program;
    const std::string err = home.path() + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "FENK", 4) != 0) env.emplace_back(*e);
    env.push_back("FENK=" + home.path());
    env.push_back("FENK_CLOCK=virtual:2026-12-12T10:00:00");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const std::string cwd = fs::current_path().string();
    fs::current_path(home.path());  // no drop file there
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the door waited for a keyboard that is not there";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), NoLocalKeyboardExit);
    const std::string text = "No local keyboard: no drop file names a caller and standard input is not a terminal";
    EXPECT_NE(ReadAll(err).find(text), std::string::npos) << ReadAll(err);
    EXPECT_NE(ReadAll(home.path() + "/FENK.Log").find(text), std::string::npos);
  }
}

// The sysop at a keyboard (here the harness's key pipe) still gets the
// session, and nothing is logged for it.
TEST(CallerLine, ALocalSessionWithAKeyboardRunsAsBefore) {
  DoorHome home(3);
  CallerSession s(home.Options("fenk", false));
  s.typeLocal("X");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_TRUE(s.localScreen().Contains("M A I N    M E N U")) << s.localScreen().Text();
  EXPECT_FALSE(fs::exists(home.path() + "/FENK.Log"));
}

}  // namespace
}  // namespace fenk::test

// A caller's conversation with a door for the tests that run several doors
// at once: waits for one of several texts in what arrived after the last
// match. FENK_MULTINODE_LONG=1 asks those tests for a longer run.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/caller_harness.h"

namespace fenk::test {

inline bool LongRun() {
  const char* v = std::getenv("FENK_MULTINODE_LONG");
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// The caller of one node: the door program and who calls.
struct NodeCaller {
  const char* program;
  std::string first, last;
  int level;
};

// One door per caller on the home, each in a working directory of its own
// (node1, node2, ...) for its drop file.
struct Nodes {
  std::vector<std::string> workDirs;
  std::vector<std::unique_ptr<CallerSession>> sessions;
};

template <class Home, size_t N>
Nodes StartNodes(const Home& home, const NodeCaller (&callers)[N]) {
  Nodes nodes;
  for (const NodeCaller& c : callers) {
    nodes.workDirs.push_back(home.path() + "/node" + std::to_string(nodes.workDirs.size() + 1));
    std::filesystem::create_directory(nodes.workDirs.back());
    SessionOptions o = CallerOptions(home, c.first, c.last, c.level);
    o.program = c.program;
    o.workDir = nodes.workDirs.back();
    o.timeoutMs = 60000;
    nodes.sessions.push_back(std::make_unique<CallerSession>(o));
  }
  return nodes;
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A caller's conversation with the door: waits for one of several texts in
// what arrived after the last match, and returns what came before it.
class Talk {
 public:
  explicit Talk(CallerSession& s) : s_(s) {}

  // The index of the first of the texts to arrive (the earliest in the
  // output), or -1 when none came in time (the failure recorded).
  int WaitAny(std::initializer_list<std::string> texts, std::string* before = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      const std::string out = s_.rawReceived();
      size_t best = std::string::npos;
      int which = -1, i = 0;
      size_t length = 0;
      for (const std::string& t : texts) {
        const size_t at = out.find(t, mark_);
        if (at != std::string::npos && at < best) {
          best = at;
          which = i;
          length = t.size();
        }
        ++i;
      }
      if (which >= 0) {
        if (before) *before = out.substr(mark_, best - mark_);
        mark_ = best + length;
        return which;
      }
      if (std::chrono::steady_clock::now() > deadline || (!s_.running() && s_.rawReceived().size() == out.size())) {
        ADD_FAILURE() << "none of the awaited texts came; the first was \"" << *texts.begin()
                      << "\"; the caller's output since the last prompt:\n"
                      << out.substr(mark_) << "\nstandard error:\n"
                      << s_.stderrText();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool Wait(const std::string& text, std::string* before = nullptr) { return WaitAny({text}, before) == 0; }
  void Type(const std::string& keys) { s_.type(keys); }
  CallerSession& session() { return s_; }

 private:
  CallerSession& s_;
  size_t mark_ = 0;
};

}  // namespace fenk::test

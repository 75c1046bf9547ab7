/*
 * Tests RuntimeError, ExitProgram and AtProgramExit by running each case in a forked child. The
 * parent collects the child's exit status and whatever the exit hooks write to a pipe. SendScreen
 * copies the screen text into that pipe, so the output shows where the error report was written.
 */
#include "platform/runtime_error.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/screen.h"

namespace fenk::platform {
namespace {

// Write end of the report pipe, set only in the child.
int reportFd = -1;

// Hooks run at the end: this one sends the screen's text to the parent.
void SendScreen() {
  std::string text;
  for (int row = 1; row <= screen::Rows; ++row) text += screen::RowText(row) + "\n";
  // Exit code 99 marks a failed report write.
  if (write(reportFd, text.data(), text.size()) < 0) _exit(99);
}

void SendMarker() {
  if (write(reportFd, "hook2\n", 6) < 0) _exit(99);
}

struct ChildResult {
  int exitCode = -1;
  std::string output;
};

// Runs body in a forked child, where exit code 98 means body returned instead of exiting. The
// parent reads until end of file, which comes once the child is gone, then collects the status.
// exitCode stays -1 unless the child exited normally.
template <typename Body>
ChildResult RunChild(Body body) {
  int p[2];
  if (pipe(p) != 0) return {};
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    reportFd = p[1];
    body();
    _exit(98);
  }
  close(p[1]);
  ChildResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(RuntimeErrorTest, ReportsOnTheLocalScreenAndExitsWithTheCode) {
  const ChildResult r = RunChild([] {
    screen::Reset();
    screen::Write("half a line");
    AtProgramExit(SendScreen);
    AtProgramExit(SendMarker);
    RuntimeError(101);
  });
  EXPECT_EQ(r.exitCode, 101);
  // Hooks run last registered first; the report starts on a fresh line.
  EXPECT_EQ(r.output.substr(0, 6), "hook2\n");
  // The report names the code and a location made of two four-digit hex numbers.
  EXPECT_TRUE(std::regex_search(r.output, std::regex("\nRuntime error 101 at [0-9A-F]{4}:[0-9A-F]{4} +\n")))
      << r.output;
  EXPECT_NE(r.output.find("half a line"), std::string::npos);
}

TEST(RuntimeErrorTest, LocationIsTheSameFromRunToRun) {
  auto run = [] {
    return RunChild([] {
      screen::Reset();
      AtProgramExit(SendScreen);
      RuntimeError(2);
    });
  };
  const ChildResult a = run(), b = run();
  EXPECT_EQ(a.exitCode, 2);
  // Compares the first screen row of two runs, so the reported location must not vary between
  // them.
  EXPECT_EQ(a.output.substr(0, 80), b.output.substr(0, 80));
  EXPECT_EQ(a.output.substr(0, 14), "Runtime error ");
}

TEST(RuntimeErrorTest, ExitProgramRunsEachHookOnce) {
  const ChildResult r = RunChild([] {
    AtProgramExit(SendMarker);
    AtProgramExit(SendMarker);
    ExitProgram(0);
  });
  EXPECT_EQ(r.exitCode, 0);
  // A hook registered twice writes its marker only once.
  EXPECT_EQ(r.output, "hook2\n");
}

}  // namespace
}  // namespace fenk::platform

// Reading what a caller of the door received, and the few steps every
// caller session takes: the prompts the tests wait for, the output since a
// mark, its lines as shown, starting a listing and leaving the door.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/caller_harness.h"

namespace fenk::test {

inline const std::string Esc = "\x1b";
inline const std::string EnterPrompt = " Press Enter to Continue :";
inline const std::string PagePrompt = " Press Enter to Continue or Press Escape :";

// Output from the mark (an earlier rawReceived().size()) up to now.
inline std::string Since(CallerSession& s, size_t mark) { return s.rawReceived().substr(mark); }

// What a line of output shows once the prompt wipes (backspaces written over
// a prompt) and clear screens before it are done with.
inline std::string Visible(const std::string& line) {
  size_t last = line.rfind('\b');
  std::string text = last == std::string::npos ? line : line.substr(last + 1);
  size_t ff = text.rfind('\f');
  return ff == std::string::npos ? text : text.substr(ff + 1);
}

// The lines of a stretch of output, as shown; a line end at the very end
// starts no further line.
inline std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      if (start < output.size()) lines.push_back(Visible(output.substr(start)));
      break;
    }
    lines.push_back(Visible(output.substr(start, end - start)));
    start = end + 2;
  }
  return lines;
}

inline std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The bar in front of every line of a record shown in full.
inline const std::string RecordBar = "\xB3";

// The names of the records shown in full in a stretch of output, in order.
inline std::vector<std::string> ShownNames(const std::string& output) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(output))
    if (line.rfind(RecordBar + "Name: ", 0) == 0) names.push_back(TrimRight(line.substr(7, 20)));
  return names;
}

// The browse rows of a stretch of output: line number (or blank) and the
// first column.
inline std::vector<std::pair<std::string, std::string>> BrowseRows(const std::string& output) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (line.size() < 27 || line.rfind("Ln#", 0) == 0 || line.rfind("     Name", 0) == 0) continue;
    std::string number = TrimRight(line.substr(0, 5));
    bool numbered = !number.empty() && std::all_of(number.begin(), number.end(), ::isdigit);
    if (numbered || line.rfind("     ", 0) == 0) rows.push_back({number, TrimRight(line.substr(5, 22))});
  }
  return rows;
}

// Text padded with blanks to width; longer text is kept whole.
inline std::string Pad(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

// How often `what` occurs in text.
inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Picks a listing at a display menu and answers its starting place (empty:
// from the beginning). False, the failure recorded, when no prompt came.
inline bool StartListing(CallerSession& s, const std::string& key, const std::string& start = "") {
  s.type(key);
  if (!s.waitFor(" Or Press Enter to Display from the Begining :")) return false;
  s.type(start + "\r");
  return true;
}

// At a database menu: exit, and the door ends with 0.
inline void Leave(CallerSession& s, const std::string& exitKey = "x") {
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type(exitKey);
  EXPECT_EQ(s.waitForExit(), 0);
}

// At a database menu: Q back to the main menu, exit there, and the door
// ends with 0.
inline void QuitAndLeave(CallerSession& s, const std::string& exitKey = "x") {
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("q");
  ASSERT_TRUE(s.waitFor("M A I N    M E N U"));
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type(exitKey);
  EXPECT_EQ(s.waitForExit(), 0);
}

}  // namespace fenk::test

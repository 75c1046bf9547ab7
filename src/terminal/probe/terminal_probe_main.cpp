// terminal_probe: starts like the door (terminal, drop file, port, status
// area), runs a script of terminal calls, and ends like the door. Each step's
// result is shown to the caller as "=> [text]" and logged on standard error.
//
//   terminal_probe [/F] [/M] [step ...]
//     /F                 the FOSSIL-style serial layer (as fenkfos)
//     /M                 no local colour (as the door's /M)
//   Steps:
//     field:MAX[:ALLOWED]     InputField        prompt "field? "
//     required:MAX[:ALLOWED]  InputRequired     prompt "required? "
//     text:MAX                InputText         prompt "text? "
//     edit:DEFAULT:MAX        EditText          prompt "edit? "
//     list:N                  N numbered lines, then "List done"
//     colours                 WriteRed twice, WriteGreen, WriteRed, a line end
//     clear                   ClearScreen, then "Cleared"
//     poll:N                  up to N times a half-second wait and PollKey
//     write:TEXT              TEXT as a magenta line
//     status                  ShowStatusLine again
//     wait:MS                 WaitMs
// Without steps it offers a small menu of the same calls.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/screen.h"
#include "terminal/serial.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace {

using namespace fenk;

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch < 32 || ch > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void Report(const std::string& step, const std::string& result) {
  WriteLine("=> [" + Escaped(result) + "]");
  std::fprintf(stderr, "probe: %s => [%s] over=%d lost=%d\n", step.c_str(), Escaped(result).c_str(),
               SessionOver ? 1 : 0, CarrierLost ? 1 : 0);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

int Arg(const std::vector<std::string>& parts, size_t i, int fallback) {
  return i < parts.size() && !parts[i].empty() ? std::atoi(parts[i].c_str()) : fallback;
}

std::string Text(const std::vector<std::string>& parts, size_t i) { return i < parts.size() ? parts[i] : ""; }

void List(int lines) {
  for (int i = 1; i <= lines && !SessionOver; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "Line %04d abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", i);
    WriteLineWhite(line);
  }
  WriteLineGreen("List done");
}

void RunStep(const std::string& step) {
  const std::vector<std::string> parts = Split(step);
  const std::string& name = parts[0];
  std::string result;
  if (name == "field") {
    WriteYellow("field? ");
    InputField(Text(parts, 2), result, Arg(parts, 1, 20));
    Report(step, result);
  } else if (name == "required") {
    WriteYellow("required? ");
    InputRequired(Text(parts, 2), result, Arg(parts, 1, 20));
    Report(step, result);
  } else if (name == "text") {
    WriteYellow("text? ");
    InputText(result, Arg(parts, 1, 20));
    Report(step, result);
  } else if (name == "edit") {
    WriteYellow("edit? ");
    EditText(result, Text(parts, 1), Arg(parts, 2, 20));
    Report(step, result);
  } else if (name == "list") {
    List(Arg(parts, 1, 100));
  } else if (name == "colours") {
    WriteRed("R1");
    WriteRed("R2");
    WriteGreen("G");
    WriteRed("R3");
    WriteNewLine();
  } else if (name == "clear") {
    ClearScreen();
    WriteLineCyan("Cleared");
  } else if (name == "poll") {
    char key = ' ';
    bool got = false;
    for (int i = 0; i < Arg(parts, 1, 10) && !got && !SessionOver; ++i) {
      WaitMs(500);
      got = PollKey(key);
    }
    Report(step, got ? std::string(1, key) : std::string("none"));
  } else if (name == "write") {
    WriteLineMagenta(step.substr(6));
  } else if (name == "status") {
    ShowStatusLine();
  } else if (name == "wait") {
    WaitMs(Arg(parts, 1, 0));
  } else {
    WriteLineRed("Unknown step " + step);
  }
}

void Menu() {
  while (!SessionOver) {
    WriteLineBlue(" F field  E edit  T text  L list  C colours  S clear  P poll  X exit");
    WriteCyan(" Selection:");
    std::string choice;
    InputRequired("FETLCSPXfetlcspx", choice, 0);
    if (SessionOver) return;
    WriteNewLine();
    UpperCaseText(choice);
    if (choice == "X") return;
    const char* steps[] = {"field:20", "edit:ABC:20", "text:20", "list:100", "colours", "clear", "poll:10"};
    const std::string keys = "FETLCSP";
    RunStep(steps[keys.find(choice[0])]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool fossil = false, mono = false;
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "/F" || arg == "/f")
      fossil = true;
    else if (arg == "/M" || arg == "/m")
      mono = true;
    else
      steps.push_back(arg);
  }
  SelectSerialLayer(fossil ? SerialKind::Fossil : SerialKind::Uart);
  platform::ClockInitFromEnvironment();
  InitTerminal();
  char cwd[4096];
  DropFileDir = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
  ReadDropFile();
  UpperCaseText(CallerName);
  if (LocalColour && mono) LocalColour = false;
  OpenComPort(DropFileState == 3 ? ComPort : 0);
  if (DropFileState == 3 && !SessionOver) ShowStatusLine();

  if (steps.empty()) Menu();
  for (const std::string& step : steps) {
    if (SessionOver) break;
    RunStep(step);
  }

  if (!SessionOver) {
    WriteNewLine();
    WriteNewLine();
  }
  CloseComPort();
  RemoveStatusLine();
  platform::screen::WriteLn("Terminal probe done");
  std::fprintf(stderr, "probe: end over=%d lost=%d\n", SessionOver ? 1 : 0, CarrierLost ? 1 : 0);
  return 0;
}

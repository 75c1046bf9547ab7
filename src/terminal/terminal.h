// The door's terminal: every character shown to the caller and on the local
// screen, and every key read, passes through here. Output goes to both sides;
// input comes from whichever side has a key first. Session-ending events
// (carrier lost, time limit, inactivity, Alt-H, Ctrl-C) set SessionOver, which
// every caller tests after each call.
#pragma once
#include <cstdint>
#include <string>

namespace fenk {

// Which serial layer the program runs on: the virtual 8250 (fenk) or the
// FOSSIL-style layer (fenkfos). Chosen once by the program's main before
// InitTerminal; the terminal's few behavioural differences follow it.
enum class SerialKind { Uart, Fossil };
void SelectSerialLayer(SerialKind kind);
SerialKind CurrentSerialLayer();

// Session flags.
extern bool SessionOver;
extern bool CarrierLost;
extern bool LocalMode;
extern bool AnsiEnabled;
extern bool LocalColour;
extern uint8_t CurrentColour;
extern std::string TypeAhead;
extern std::string DropFileDir;  // set by the door's start-up

// Colour slots.
constexpr int ColourRed = 4, ColourGreen = 2, ColourYellow = 14, ColourBlue = 1,
              ColourMagenta = 5, ColourCyan = 3, ColourWhite = 15, ColourBlack = 0;

// Special input results.
inline const std::string EscResult(1, '\x1b');
inline const std::string CarrierLostResult(1, static_cast<char>(227));

void WriteColored(int colour, const std::string& text);
void WriteNewLine();
void WriteLine(const std::string& text);
void WriteChar(char ch);
void ClearScreen();

void WriteLineRed(const std::string& text);
void WriteLineGreen(const std::string& text);
void WriteLineYellow(const std::string& text);
void WriteLineBlue(const std::string& text);
void WriteLineMagenta(const std::string& text);
void WriteLineCyan(const std::string& text);
void WriteLineWhite(const std::string& text);
void WriteRed(const std::string& text);
void WriteGreen(const std::string& text);
void WriteYellow(const std::string& text);
void WriteBlue(const std::string& text);
void WriteBlack(const std::string& text);
void WriteMagenta(const std::string& text);
void WriteCyan(const std::string& text);
void WriteWhite(const std::string& text);

void InputField(const std::string& allowed, std::string& result, int maxLength);
void InputRequired(const std::string& allowed, std::string& result, int maxLength);
void InputAllowed(const std::string& allowed, std::string& result, int maxLength);
void InputText(std::string& result, int maxLength);
void EditText(std::string& result, const std::string& defaultText, int maxLength);
bool PollKey(char& ch);
bool CarrierPresent();
void CheckInactivity();
void HangUp();
void AbortOutput();
void InitTerminal();

}  // namespace fenk

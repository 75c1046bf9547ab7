// The editing rules of the manager's input line, apart from the screen:
// overwrite mode from the start (typing replaces the character under the
// cursor, Ins toggles to inserting and back), a field at its maximum length
// can still be overwritten, and a field entered from another control has
// its whole text marked, so that the first character typed replaces it.
//
// Text is code page 437 bytes; the cursor runs from 0 to the text's length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fenk::manager::ui {

class LineEditor {
 public:
  explicit LineEditor(size_t maxLength) : max_(maxLength) {}

  const std::string& Text() const { return text_; }
  size_t MaxLength() const { return max_; }
  size_t Cursor() const { return cursor_; }
  bool Overwrite() const { return overwrite_; }
  bool Marked() const { return marked_ && !text_.empty(); }

  // The text cut to the maximum, the cursor at its start, nothing marked.
  void SetText(const std::string& text);
  // Marks the whole text and puts the cursor after it (entering the field).
  void MarkAll();

  // A typed character (code page 437 byte). False when refused: the cursor
  // stands after the last character of a full field, or inserting into a
  // full field.
  bool Type(uint8_t ch);
  void ToggleInsert() { overwrite_ = !overwrite_; }
  void Left();
  void Right();
  void Home();
  void End();
  void Backspace();
  void Delete();

  // The first character shown in a field width columns wide, so that the
  // cursor stays inside it.
  size_t FirstShown(size_t width);

 private:
  bool DropMarked();

  size_t max_;
  std::string text_;
  size_t cursor_ = 0;
  size_t first_ = 0;
  bool overwrite_ = true;
  bool marked_ = false;
};

}  // namespace fenk::manager::ui

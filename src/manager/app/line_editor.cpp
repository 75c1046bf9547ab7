/*
 * Applies the editing keys to the text, cursor and mark: each cursor move clears the mark, typing
 * and deletions first drop a marked text as a whole, and FirstShown moves the shown window only as
 * far as the cursor needs.
 */
#include "manager/app/line_editor.h"

namespace fenk::manager::ui {

void LineEditor::SetText(const std::string& text) {
  text_ = text.size() > max_ ? text.substr(0, max_) : text;
  cursor_ = 0;
  first_ = 0;
  marked_ = false;
}

void LineEditor::MarkAll() {
  marked_ = true;
  cursor_ = text_.size();
}

// A marked text goes as a whole before a typed character or a deletion.
bool LineEditor::DropMarked() {
  if (!Marked()) {
    marked_ = false;
    return false;
  }
  text_.clear();
  cursor_ = 0;
  first_ = 0;
  marked_ = false;
  return true;
}

bool LineEditor::Type(uint8_t ch) {
  DropMarked();
  const char c = static_cast<char>(ch);
  if (overwrite_ && cursor_ < text_.size()) {
    text_[cursor_++] = c;
    return true;
  }
  // Reached when inserting, or in overwrite mode with the cursor at the end: with maximum 5, text
  // "abcde" and cursor 5, the character is refused.
  if (text_.size() >= max_) return false;
  text_.insert(cursor_++, 1, c);
  return true;
}

void LineEditor::Left() {
  marked_ = false;
  if (cursor_ > 0) --cursor_;
}

void LineEditor::Right() {
  marked_ = false;
  if (cursor_ < text_.size()) ++cursor_;
}

void LineEditor::Home() {
  marked_ = false;
  cursor_ = 0;
}

void LineEditor::End() {
  marked_ = false;
  cursor_ = text_.size();
}

void LineEditor::Backspace() {
  if (DropMarked() || cursor_ == 0) return;
  text_.erase(--cursor_, 1);
}

void LineEditor::Delete() {
  if (DropMarked() || cursor_ >= text_.size()) return;
  text_.erase(cursor_, 1);
}

size_t LineEditor::FirstShown(size_t width) {
  if (width == 0) return cursor_;
  if (first_ > text_.size()) first_ = 0;
  if (cursor_ < first_) first_ = cursor_;
  // Keeps the cursor in the last column: width 10, cursor 12 and first 0 give first 3, which shows
  // characters 3 to 12.
  if (cursor_ >= first_ + width) first_ = cursor_ - width + 1;
  return first_;
}

}  // namespace fenk::manager::ui

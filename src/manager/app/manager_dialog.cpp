#include "manager/app/manager_dialog.h"

#include <algorithm>
#include <cctype>

#include "manager/app/cp437_text.h"

namespace fenk::manager::ui {

using finalcut::FKey;
using finalcut::FPoint;
using finalcut::FSize;

namespace {

// "~O~k" in the library's spelling ("&Ok").
finalcut::FString HotText(const std::string& text) { return finalcut::FString{HotLetterToWide(text)}; }

bool IsGlobalKey(FKey key) {
  switch (key) {
    case FKey::F2: case FKey::F4: case FKey::F5: case FKey::F6: case FKey::F8: case FKey::Meta_x: return true;
    default: return false;
  }
}

// Alt with a letter: the library's Meta keys run from Meta_offset.
char MetaLetter(FKey key) {
  const auto code = uint32_t(key);
  const auto base = uint32_t(FKey::Meta_offset);
  if (code < base) return 0;
  const uint32_t c = code - base;
  return c < 0x80 && std::isalpha(int(c)) ? char(std::toupper(int(c))) : 0;
}

}  // namespace

ManagerDialog::ManagerDialog(const DialogLayout& layout, std::function<void(FKey)> keyHandler,
                             finalcut::FWidget* parent)
    : finalcut::FDialog(parent), keyHandler_(std::move(keyHandler)) {
  setText(finalcut::FString{Cp437ToWide(layout.title)});
  // The library draws a title bar above the frame: it stands one row above
  // the dialog's bounds, so that the frame and every control keep their
  // places on the screen. Rows count from the desktop, below the menu bar.
  setGeometry(FPoint{layout.bounds.left + 1, std::max(layout.bounds.top, 1)},
              FSize{size_t(layout.bounds.Width()), size_t(layout.bounds.Height() + 1)}, false);
  setModal();

  for (const Control& c : layout.controls) {
    const FPoint at{c.bounds.left, c.bounds.top};
    const FSize size{size_t(c.bounds.Width()), 1};
    switch (c.kind) {
      case ControlKind::Field: {
        auto* field = new InputLine(size_t(c.maxLength), this);
        field->setGeometry(at, size);
        fields_.push_back(field);
        break;
      }
      case ControlKind::Label:
      case ControlKind::Heading: {
        finalcut::FWidget* link = c.kind == ControlKind::Label && c.link >= 0 && size_t(c.link) < fields_.size()
                                      ? fields_[size_t(c.link)]
                                      : nullptr;
        auto* text = new FixedText(c.text, link, this);
        text->setGeometry(at, size);
        break;
      }
      case ControlKind::Button: {
        auto* button = new finalcut::FButton(HotText(c.text), this);
        button->setGeometry(at, size);
        if (c.isDefault) {
          defaultCommand_ = c.command;
          // The library's theme draws every button alike: the one Enter
          // presses is told apart by its text colour.
          button->setForegroundColor(finalcut::FColor::LightCyan);
        }
        if (const char hot = HotLetter(c.text)) hotLetters_ += hot;
        const int command = c.command;
        button->addCallback("clicked", [this, command] { Finish(command); });
        break;
      }
      case ControlKind::List: {
        // The library's list box draws a frame around the list, its scroll
        // bar on the frame's right side, and stays inside the dialog's
        // frame: the bar stands in the bounds' last column, the frame's
        // left side one column before them, and the list shows the rows
        // between the frame's top and bottom lines (7 of the 8).
        list_ = new finalcut::FListBox(this);
        list_->setGeometry(FPoint{c.bounds.left - 1, c.bounds.top},
                           FSize{size_t(c.bounds.Width() + 1), size_t(c.bounds.Height() + 1)});
        // The list takes Enter for itself (its "clicked"): that presses
        // the default button, as Enter does everywhere in a dialog.
        list_->addCallback("clicked", [this] { Finish(defaultCommand_); });
        break;
      }
    }
  }
}

void ManagerDialog::Load(const Form& form, const std::vector<std::string>& listItems) {
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->SetText(i < form.size() ? form[i] : std::string());
  if (list_) {
    listItems_ = listItems;
    for (const std::string& item : listItems_) list_->insert(finalcut::FString{Cp437ToWide(item)});
  }
}

Command ManagerDialog::Run() {
  result_ = CommandCancel;
  if (list_)
    list_->setFocus();
  else if (!fields_.empty())
    fields_.front()->setFocus();
  exec();
  return Command(result_);
}

Form ManagerDialog::Read() const {
  Form form;
  if (list_) {
    const size_t current = list_->currentItem();
    form.push_back(current >= 1 && current <= listItems_.size() ? listItems_[current - 1] : std::string());
  }
  for (const InputLine* field : fields_) form.push_back(field->Text());
  return form;
}

void ManagerDialog::Finish(int command) {
  result_ = command;
  done(ResultCode::Accept);
}

void ManagerDialog::onKeyPress(finalcut::FKeyEvent* ev) {
  const FKey key = ev->key();
  if (key == FKey::Escape || key == FKey::Escape_mintty || key == FKey::F10) {
    ev->accept();
    Finish(CommandCancel);
    return;
  }
  if (key == FKey::Enter || key == FKey::Return) {
    ev->accept();
    Finish(defaultCommand_);
    return;
  }
  if (key == FKey::F9) {
    ev->accept();
    if (keyHandler_) keyHandler_(key);
    return;
  }
  if (IsGlobalKey(key)) {
    ev->accept();
    return;
  }
  // An Alt letter that is no hot letter here would reach the menu bar.
  if (const char letter = MetaLetter(key); letter != 0 && hotLetters_.find(letter) == std::string::npos) {
    ev->accept();
    return;
  }
  finalcut::FDialog::onKeyPress(ev);
}

void ManagerDialog::onClose(finalcut::FCloseEvent* ev) {
  result_ = CommandCancel;
  ev->accept();
}

}  // namespace fenk::manager::ui

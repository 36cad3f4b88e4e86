/*
 * Turns calls on control objects into messages to the parent's window. A control joins its
 * parent's list on construction, but its messages go through the parent's HWindow, so text, limits
 * and check states can be exchanged only once that window is attached.
 */
#include "controls.h"

#include "platform/wndclass/wndclass.h"

#include <vector>

TControl::TControl(TWindow* parent, int resourceId) : parent_(parent), id_(resourceId) {
  // The parent's unique_ptr takes this object, so it must come from new and its creator must not
  // delete it.
  parent->controls_.emplace_back(this);
}

TControl::~TControl() = default;

bool TControl::HasWindow() const {
  return parent_->HWindow && FindControl(parent_->HWindow, id_) != nullptr;
}

long TControl::Send(unsigned message, long wParam, void* lParam) const {
  return SendDlgItemMessage(parent_->HWindow, id_, message, wParam, lParam);
}

TEdit::TEdit(TWindow* parent, int resourceId, unsigned textLen)
    : TControl(parent, resourceId), textLen_(textLen) {}

void TEdit::SetupWindow() {
  // A textLen of 16 sends a limit of 15; 0 sends none.
  if (textLen_ > 0) Send(EM_LIMITTEXT, static_cast<long>(textLen_) - 1);
}

std::string TEdit::GetText(std::size_t capacity) const {
  if (capacity == 0) return {};
  std::vector<char> buffer(capacity, '\0');
  const long length = Send(WM_GETTEXT, static_cast<long>(capacity), buffer.data());
  // The replied count sets the length; a negative reply gives an empty string.
  return std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

void TEdit::SetText(const std::string& text) {
  Send(WM_SETTEXT, 0, const_cast<char*>(text.c_str()));
}

int TEdit::GetTextLen() const { return static_cast<int>(Send(WM_GETTEXTLENGTH)); }

unsigned TCheckBox::GetCheck() const {
  return Send(BM_GETCHECK) == BF_CHECKED ? BF_CHECKED : BF_UNCHECKED;
}

void TCheckBox::SetCheck(unsigned state) { Send(BM_SETCHECK, static_cast<long>(state)); }

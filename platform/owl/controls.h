// The framework's control objects. A dialog makes them in its constructor
// with the control's ID; they find their windows among the dialog's controls
// when the dialog's window is set up, and talk to them with the control
// messages (SendDlgItemMessage), so they work over any window class that
// answers those messages.
#pragma once

#include "owl.h"

#include <string>

enum : unsigned { BF_UNCHECKED = 0, BF_CHECKED = 1 };

class TControl {
 public:
  // The parent owns the object from now on.
  TControl(TWindow* parent, int resourceId);
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  int GetId() const { return id_; }
  // True once the control's window was found in the parent's window.
  bool HasWindow() const;
  // Runs when the parent's window is set up.
  virtual void SetupWindow() {}

 protected:
  long Send(unsigned message, long wParam = 0, void* lParam = nullptr) const;

 private:
  TWindow* parent_;
  int id_;
};

class TEdit : public TControl {
 public:
  // `textLen` counts the terminator, as the old buffers did: the edit accepts
  // textLen - 1 characters.
  TEdit(TWindow* parent, int resourceId, unsigned textLen);
  void SetupWindow() override;

  // The text, at most `capacity` - 1 characters of it.
  std::string GetText(std::size_t capacity) const;
  void SetText(const std::string& text);
  int GetTextLen() const;

 private:
  unsigned textLen_;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  void Check() { SetCheck(BF_CHECKED); }
  void Uncheck() { SetCheck(BF_UNCHECKED); }
  void Toggle() { SetCheck(GetCheck() == BF_CHECKED ? BF_UNCHECKED : BF_CHECKED); }
  unsigned GetCheck() const;
  void SetCheck(unsigned state);
};

// The check box over BWCC's BorCheck.
class TBCheckBox : public TCheckBox {
 public:
  using TCheckBox::TCheckBox;
};

class TRadioButton : public TCheckBox {
 public:
  using TCheckBox::TCheckBox;
};

// The radio button over BWCC's BorRadio.
class TBRadioButton : public TRadioButton {
 public:
  using TRadioButton::TRadioButton;
};

// Inside the view runtime: what its source files share.
#pragma once

#include "pvplus.h"

#include <QFont>
#include <QRect>

#include <vector>

class QWidget;

namespace pvplus {

// The Qt font standing in for a template font: the old sans-serif faces
// ("Helv", "MS Sans Serif") become DejaVu Sans Condensed, whose metrics at
// the same size match theirs, "System" becomes DejaVu Sans, "Courier" the
// fixed font.
QFont FontOf(const TemplateFont& font);

// Registers the runtime's own window classes ("static", "edit", "button",
// "combobox") once.
void RegisterBuiltinClasses();

// The template of `view`, null when there is no such view.
const DialogTemplate* TemplateOf(HVIEW view);
// The dialog object of `view`, null when there is none.
PVDialog* DialogOf(HVIEW view);

struct PlacedControl {
  QWidget* widget;
  const ControlTemplate* control;
};

// Widens single-line text controls whose text does not fit, where the wider
// control still lies inside `bounds` (and inside the panel it lies on) and
// covers no other control.
void FitTexts(const std::vector<PlacedControl>& controls, const QRect& bounds);

// How much wider than its rectangle the widest-overflowing single-line text
// needs to be (1 when every text fits).
double TextOverflow(const std::vector<PlacedControl>& controls);

}  // namespace pvplus

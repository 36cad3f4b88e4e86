// Inside the view runtime: what its source files share.
#pragma once

#include "pvplus.h"

#include <QFont>
#include <QRect>

#include <vector>

class QWidget;

// Dialog units to pixels for `font` as the old dialog manager computed them:
// horizontal units are a quarter of the font's average character width,
// vertical units an eighth of its height.
struct DialogUnits {
  double baseX, baseY;
  int X(int units) const { return static_cast<int>(units * baseX / 4 + 0.5); }
  int Y(int units) const { return static_cast<int>(units * baseY / 8 + 0.5); }
  // A rectangle in dialog units; its edges are converted, so neighbours that
  // touch in dialog units touch in pixels.
  QRect Rect(int x, int y, int width, int height) const {
    return QRect(QPoint(X(x), Y(y)), QPoint(X(x + width) - 1, Y(y + height) - 1));
  }
};
DialogUnits DialogUnitsOf(const TemplateFont& font);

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

// Widening text controls that their text does not fit. Dialog units follow
// the font's average character width, but a text's own width depends on its
// letters, so a label laid out for another font can come out a few pixels
// too narrow and be cut. Where there is room, the control grows instead.
#include "runtime.h"

#include "common/ascii.h"

#include <QLabel>
#include <QWidget>

#include <set>
#include <string>

namespace {

// Classes whose text is drawn on one line and can grow sideways.
const std::set<std::string> kSingleLineText = {"borcheck", "borradio", "static", "pvtext3d"};

std::string Folded(std::string name) { return common::asciiLowered(std::move(name)); }

// Panels, frames and group boxes: controls that others lie on.
bool IsContainer(const ControlTemplate& control) {
  const std::string name = Folded(control.spec.windowClass);
  return control.spec.text.empty() || name == "borshade" || name == "pvframe3d" ||
         control.spec.HasStyle("groupbox");
}

using Placed = pvplus::PlacedControl;

QRect Widened(const QRect& rect, int width, bool centred) {
  QRect wider = rect;
  if (centred) {
    wider.setLeft(rect.left() - (width - rect.width()) / 2);
  }
  wider.setWidth(width);
  return wider;
}

bool Fits(const QRect& wider, const Placed& self, const std::vector<Placed>& all,
          const QRect& bounds) {
  if (!bounds.contains(wider)) return false;
  const QRect original = self.widget->geometry();
  for (const Placed& other : all) {
    if (other.widget == self.widget) continue;
    const QRect rect = other.widget->geometry();
    if (IsContainer(*other.control)) {
      // Lying on a panel: stay on it.
      if (rect.contains(original) && !rect.contains(wider)) return false;
    } else if (rect.intersects(wider)) {
      return false;
    }
  }
  return true;
}

// A text control that grows sideways when its text does not fit.
bool IsSingleLineText(const Placed& placed) {
  const ControlSpec& spec = placed.control->spec;
  return !spec.text.empty() && !spec.HasStyle("fixed") &&
         kSingleLineText.count(Folded(spec.windowClass)) &&
         placed.widget->height() < 2 * placed.widget->fontMetrics().height();
}

// The width a text control's text needs, measured as it will be shown:
// polished by the style.
int NeededWidth(const Placed& placed) {
  placed.widget->ensurePolished();
  // A label that wraps hints at a narrower, taller shape; on one line its
  // text needs its whole width beside the label's margins.
  if (auto* label = qobject_cast<QLabel*>(placed.widget); label && label->wordWrap()) {
    const QRect line = label->fontMetrics().boundingRect(QRect(0, 0, 100000, 1000),
                                                         Qt::TextSingleLine, label->text());
    const QMargins margins = label->contentsMargins();
    return line.width() + margins.left() + margins.right() + 2 * label->margin() +
           std::max(0, label->indent());
  }
  return placed.widget->sizeHint().width();
}

}  // namespace

namespace pvplus {

double TextOverflow(const std::vector<PlacedControl>& all) {
  double overflow = 1.0;
  for (const Placed& placed : all) {
    if (!IsSingleLineText(placed) || placed.widget->width() <= 0) continue;
    overflow =
        std::max(overflow, static_cast<double>(NeededWidth(placed)) / placed.widget->width());
  }
  return overflow;
}

void FitTexts(const std::vector<PlacedControl>& all, const QRect& bounds) {
  for (const Placed& placed : all) {
    if (!IsSingleLineText(placed)) continue;
    const ControlSpec& spec = placed.control->spec;
    const int needed = NeededWidth(placed);
    const QRect rect = placed.widget->geometry();
    if (needed <= rect.width()) continue;
    const QRect wider = Widened(rect, needed, spec.HasStyle("center"));
    if (Fits(wider, placed, all, bounds)) placed.widget->setGeometry(wider);
  }
}

}  // namespace pvplus

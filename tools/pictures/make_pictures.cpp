// Draws velk30's toolbar pictures, the banner and the program icon.
//
// Usage: make-pictures OUTPUT_DIR [ICON_DIR]
//
// With ICON_DIR it also draws the program icon for the desktop's icon theme
// there, as velk30-SIZE.png for the theme's sizes 16 to 256.
//
// Every button picture is 32 by 32 pixels, the banner 70 by 60. Each is
// written twice: as the PNG the program shows, with a transparent
// background, so it sits on the button face of whatever style runs; and as
// the BMP the templates name, flattened onto the old button face colour
// (192, 192, 192), since BMP has no transparency. The icon holds a 32 by 32
// and a 16 by 16 image with a transparent background. All share one palette
// and one outline colour so that they read as a set.
#include "ico_writer.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kFace(192, 192, 192);
const QColor kInk(0x1f, 0x24, 0x30);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kPaperShade(0xd9, 0xde, 0xe6);
const QColor kLine(0x8c, 0x96, 0xa6);
const QColor kGold(0xe8, 0xb5, 0x30);
const QColor kGoldLight(0xf8, 0xdc, 0x7c);
const QColor kGoldDark(0xa2, 0x70, 0x18);
const QColor kSteel(0x8e, 0x98, 0xa2);
const QColor kSteelLight(0xd4, 0xda, 0xe0);
const QColor kSteelDark(0x55, 0x5e, 0x68);
const QColor kBlue(0x2c, 0x64, 0xb8);
const QColor kBlueLight(0x74, 0xa4, 0xe6);
const QColor kBlueDark(0x1a, 0x3e, 0x78);
const QColor kRed(0xc8, 0x30, 0x2c);
const QColor kOrange(0xf2, 0x8c, 0x1c);
const QColor kGreen(0x2e, 0x9a, 0x3e);
const QColor kGreenLight(0x6c, 0xcc, 0x64);
const QColor kWood(0x96, 0x58, 0x2a);
const QColor kWoodLight(0xc8, 0x8a, 0x50);
const QColor kPad(0xfb, 0xe8, 0x8c);
const QColor kFolder(0xf2, 0xc4, 0x48);
const QColor kFolderDark(0xc8, 0x92, 0x22);

QPen Ink(qreal width = 1.0) {
  return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A rectangle whose 1-pixel outline falls exactly on the pixels x..x+w-1.
QRectF Crisp(qreal x, qreal y, qreal w, qreal h) { return QRectF(x + 0.5, y + 0.5, w - 1, h - 1); }

void Box(QPainter& p, qreal x, qreal y, qreal w, qreal h, const QColor& fill, qreal radius = 0) {
  p.setPen(Ink());
  p.setBrush(fill);
  if (radius > 0)
    p.drawRoundedRect(Crisp(x, y, w, h), radius, radius);
  else
    p.drawRect(Crisp(x, y, w, h));
}

void HLine(QPainter& p, qreal x1, qreal x2, qreal y, const QColor& colour, qreal width = 1) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(x1, y + 0.5), QPointF(x2, y + 0.5));
}

// A closed outline through the given corners.
QPainterPath Polygon(std::initializer_list<QPointF> corners) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(corners)));
  path.closeSubpath();
  return path;
}

// A thick stroke with a dark rim: the path drawn in ink, then in colour.
void RimmedStroke(QPainter& p, const QPainterPath& path, qreal width, const QColor& colour,
                  const QColor& shine = QColor()) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kInk, width + 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.drawPath(path);
  if (shine.isValid()) {
    p.setPen(QPen(shine, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(path.translated(-width / 4, 0));
  }
}

// A padlock whose body fills `body`; `open` lifts the shackle out of the
// body on the left.
void Padlock(QPainter& p, const QRectF& body, bool open) {
  const qreal w = body.width();
  const qreal thick = std::max<qreal>(2, std::round(w / 7));
  const qreal inset = thick / 2 + std::max<qreal>(1, std::round(w / 9));
  const qreal left = body.left() + inset, right = body.right() - inset;
  const qreal radius = (right - left) / 2;
  const qreal lift = open ? std::round(w * 0.28) : 0;
  const qreal top = body.top() - std::round(w * 0.45) - lift;
  QPainterPath shackle;
  shackle.moveTo(left, open ? top + radius + std::round(w * 0.18) : body.top() + 1);
  shackle.lineTo(left, top + radius);
  shackle.arcTo(QRectF(left, top, 2 * radius, 2 * radius), 180, -180);
  shackle.lineTo(right, body.top() + 1);
  RimmedStroke(p, shackle, thick, kSteel, kSteelLight);

  const qreal r = std::max<qreal>(1.5, w / 10);
  p.setPen(Ink());
  p.setBrush(kGold);
  p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  p.setPen(QPen(kGoldLight, 1));
  p.drawLine(QPointF(body.left() + 2, body.top() + 2.5),
             QPointF(body.right() - 2, body.top() + 2.5));
  p.setPen(QPen(kGoldDark, 1));
  p.drawLine(QPointF(body.left() + 2, body.bottom() - 1.5),
             QPointF(body.right() - 2, body.bottom() - 1.5));

  // Keyhole: a round head and a slot below it.
  const QPointF c(body.center().x(), body.top() + body.height() * 0.42);
  const qreal hole = std::max<qreal>(1.2, w / 9);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(c, hole, hole);
  if (w >= 10) p.drawRect(QRectF(c.x() - hole / 2, c.y(), hole, body.height() * 0.32));
}

// Picture for "Encrypt".
void DrawLockClosed(QPainter& p) { Padlock(p, QRectF(7, 14, 18, 15), false); }

// Picture for "Decrypt".
void DrawLockOpen(QPainter& p) { Padlock(p, QRectF(9, 15, 18, 15), true); }

// Sheet of paper with a folded corner and lines of text.
void Page(QPainter& p, qreal x, qreal y, qreal w, qreal h, qreal fold) {
  const QPainterPath sheet = Polygon({{x + 0.5, y + 0.5},
                                      {x + w - fold - 0.5, y + 0.5},
                                      {x + w - 0.5, y + fold + 0.5},
                                      {x + w - 0.5, y + h - 0.5},
                                      {x + 0.5, y + h - 0.5}});
  p.setPen(Ink());
  p.setBrush(kPaper);
  p.drawPath(sheet);
  const QPainterPath corner = Polygon({{x + w - fold - 0.5, y + 0.5},
                                       {x + w - fold - 0.5, y + fold + 0.5},
                                       {x + w - 0.5, y + fold + 0.5}});
  p.setBrush(kPaperShade);
  p.drawPath(corner);
}

// Picture for the word processor: a written page and a fountain pen.
void DrawWrite(QPainter& p) {
  Page(p, 4, 2, 20, 27, 6);
  for (int row = 0; row < 6; ++row) {
    const qreal y = 9 + row * 3;
    const qreal end = row == 0 ? 16 : (row == 5 ? 14 : 20);
    HLine(p, 7, end, y, kLine);
  }
  p.save();
  p.translate(21, 20);
  p.rotate(45);
  // Local coordinates: the pen points down (+y), centred on x = 0.
  const QPainterPath nib = Polygon({{-2.5, 5}, {2.5, 5}, {0, 11}});
  p.setPen(Ink());
  p.setBrush(kGold);
  p.drawPath(nib);
  p.drawLine(QPointF(0, 7), QPointF(0, 10.5));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(-3, -13, 6, 18), 2, 2);
  p.setBrush(kBlueDark);
  p.drawRect(QRectF(-3, -2, 6, 2.5));
  p.setPen(QPen(kBlueLight, 1));
  p.drawLine(QPointF(-1.2, -11.5), QPointF(-1.2, -3));
  p.restore();
}

// Picture for the text editor: a ruled yellow pad with a spiral binding.
void DrawNotepad(QPainter& p) {
  Box(p, 5, 5, 22, 25, kPad);
  p.setPen(QPen(kRed, 1));
  p.drawLine(QPointF(9.5, 6), QPointF(9.5, 28.5));
  for (int row = 0; row < 6; ++row) HLine(p, 6, 26, 10 + row * 3.3, kBlueLight);
  Box(p, 5, 4, 22, 5, kRed);
  for (int ring = 0; ring < 5; ++ring) {
    const qreal x = 8 + ring * 4;
    p.setPen(QPen(kInk, 1));
    p.setBrush(kSteelLight);
    p.drawRoundedRect(QRectF(x - 0.5, 1.5, 2, 6), 1, 1);
  }
}

// A check box at (x, y), 7 pixels square, ticked or empty.
void CheckBox(QPainter& p, qreal x, qreal y, bool ticked) {
  Box(p, x, y, 7, 7, kPaper);
  if (!ticked) return;
  QPainterPath tick;
  tick.moveTo(x + 1.5, y + 3.5);
  tick.lineTo(x + 3, y + 5.3);
  tick.lineTo(x + 6.5, y + 0.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kGreen, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

// Picture for "Preferences": a small form with check boxes and a slider.
void DrawPrefs(QPainter& p) {
  Box(p, 2, 3, 28, 26, kSteelLight, 2);
  HLine(p, 3, 29, 4, kPaper);
  CheckBox(p, 5, 6, true);
  HLine(p, 14, 26, 9, kSteelDark, 2);
  CheckBox(p, 5, 14, false);
  HLine(p, 14, 23, 17, kSteelDark, 2);
  // Slider: a sunken track and a blue knob.
  p.setPen(Ink());
  p.setBrush(kSteelDark);
  p.drawRect(Crisp(5, 23, 22, 3));
  const QPainterPath knob =
      Polygon({{17.5, 20.5}, {22.5, 20.5}, {22.5, 25.5}, {20, 28}, {17.5, 25.5}});
  p.setBrush(kBlue);
  p.drawPath(knob);
  HLine(p, 18.5, 21.5, 21, kBlueLight);
}

// Picture for "Key Mgmt.": a brass key lying diagonally.
void DrawKey(QPainter& p) {
  p.save();
  p.translate(16, 16);
  p.rotate(-45);
  p.scale(1.2, 1.2);
  // Local coordinates: the bow on the left, the bit on the right.
  QPainterPath key;
  key.addEllipse(QPointF(-8, 0), 6.5, 6.5);
  key.addRect(QRectF(-2.5, -2, 16, 4));
  key.addRect(QRectF(8, 2, 2.5, 4));
  key.addRect(QRectF(11.5, 2, 2, 3));
  key = key.simplified();
  QPainterPath hole;
  hole.addEllipse(QPointF(-9.5, 0), 2.3, 2.3);
  key = key.subtracted(hole);
  p.setPen(Ink());
  p.setBrush(kGold);
  p.drawPath(key);
  p.setPen(QPen(kGoldLight, 1));
  p.drawArc(QRectF(-13, -5, 10, 10), 60 * 16, 90 * 16);
  p.drawLine(QPointF(-1, -1), QPointF(12.5, -1));
  p.restore();
}

// Picture for "Launch": a rocket taking off to the upper right.
void DrawLaunch(QPainter& p) {
  p.save();
  p.translate(15, 16);
  p.rotate(45);
  p.scale(1.25, 1.25);
  // Local coordinates: nose up (-y).
  QPainterPath flame;
  flame.moveTo(-3.5, 7);
  flame.quadTo(0, 18, 3.5, 7);
  flame.closeSubpath();
  p.setPen(QPen(kRed, 1));
  p.setBrush(kOrange);
  p.drawPath(flame);
  p.setPen(Qt::NoPen);
  p.setBrush(kGoldLight);
  p.drawEllipse(QRectF(-1.5, 7, 3, 6));

  QPainterPath fins = Polygon({{-4, 1}, {-8, 8}, {-4, 7}});
  fins.addPath(Polygon({{4, 1}, {8, 8}, {4, 7}}));
  p.setPen(Ink());
  p.setBrush(kRed);
  p.drawPath(fins);

  QPainterPath body;
  body.moveTo(0, -14);
  body.cubicTo(5, -9, 4.5, 0, 4, 8);
  body.lineTo(-4, 8);
  body.cubicTo(-4.5, 0, -5, -9, 0, -14);
  p.setBrush(kPaper);
  p.drawPath(body);
  QPainterPath nose;
  nose.moveTo(0, -14);
  nose.cubicTo(2.6, -11.4, 3.4, -9, 3.6, -7.5);
  nose.lineTo(-3.6, -7.5);
  nose.cubicTo(-3.4, -9, -2.6, -11.4, 0, -14);
  p.setBrush(kRed);
  p.drawPath(nose);
  p.setBrush(kBlueLight);
  p.drawEllipse(QPointF(0, -2.5), 2.2, 2.2);
  p.setPen(QPen(kPaperShade, 1));
  p.drawLine(QPointF(2.6, -4), QPointF(2.6, 6));
  p.restore();
}

// A closed book with a large question mark on its cover.
void DrawHelpBook(QPainter& p) {
  Box(p, 7, 27, 21, 3, kPaper);  // page edges below the cover
  HLine(p, 9, 27, 28, kPaperShade);
  Box(p, 5, 2, 22, 27, kBlue, 1.5);     // cover
  Box(p, 5, 2, 4, 27, kBlueDark, 1.0);  // spine
  HLine(p, 10, 26, 3, kBlueLight);

  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(22);
  QPainterPath mark;
  mark.addText(0, 0, font, "?");
  const QRectF bounds = mark.boundingRect();
  mark.translate(QPointF(17.5, 15.5) - bounds.center());
  p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kGoldLight);
  p.drawPath(mark);
}

// Picture for "Clipboard": a clipboard with a sheet and a small padlock.
void DrawClipboard(QPainter& p) {
  Box(p, 3, 4, 21, 26, kWood, 2);
  Box(p, 5, 7, 17, 21, kPaper);
  for (int row = 0; row < 4; ++row) HLine(p, 7, row == 3 ? 15 : 20, 11 + row * 3, kLine);
  Box(p, 9, 2, 9, 5, kSteel, 1.5);
  HLine(p, 10, 17, 3, kSteelLight);
  Padlock(p, QRectF(17, 20, 13, 10), false);
}

// A manila folder with its tab.
void Folder(QPainter& p, qreal x, qreal y, qreal w, qreal h) {
  const QPainterPath back = Polygon({{x + 0.5, y + 2.5},
                                     {x + 2.5, y + 0.5},
                                     {x + 9.5, y + 0.5},
                                     {x + 11.5, y + 3.5},
                                     {x + w - 0.5, y + 3.5},
                                     {x + w - 0.5, y + h - 0.5},
                                     {x + 0.5, y + h - 0.5}});
  p.setPen(Ink());
  p.setBrush(kFolderDark);
  p.drawPath(back);
  const QPainterPath front = Polygon({{x + 0.5, y + h - 0.5},
                                      {x + 3.5, y + 6.5},
                                      {x + w + 1.5, y + 6.5},
                                      {x + w - 0.5, y + h - 0.5}});
  p.setBrush(kFolder);
  p.drawPath(front);
  HLine(p, x + 4, x + w, y + 7, kGoldLight);
}

// Picture for "Dir. Encrypt": a folder locked with a padlock.
void DrawFolderLock(QPainter& p) {
  Folder(p, 1, 6, 25, 20);
  Padlock(p, QRectF(16, 19, 14, 11), false);
}

// Picture for "Exit": an open door and an arrow leading out of it.
void DrawExit(QPainter& p) {
  Box(p, 3, 2, 16, 28, kSteelDark);  // door frame and dark doorway
  p.setPen(Ink());
  p.setBrush(kInk);
  p.drawRect(Crisp(5, 4, 12, 26));
  // the door, swung open towards us
  const QPainterPath door = Polygon({{5.5, 4.5}, {12.5, 7.5}, {12.5, 31.5}, {5.5, 29.5}});
  p.setBrush(kWoodLight);
  p.drawPath(door);
  p.setBrush(kGold);
  p.drawEllipse(QPointF(10.8, 18.5), 1, 1);

  // green arrow pointing right
  const QPainterPath arrow = Polygon({{14.5, 15.5},
                                      {22.5, 15.5},
                                      {22.5, 11.5},
                                      {30.5, 18.5},
                                      {22.5, 25.5},
                                      {22.5, 21.5},
                                      {14.5, 21.5}});
  p.setBrush(kGreen);
  p.drawPath(arrow);
  HLine(p, 15, 22, 16, kGreenLight);
}

// A steel safe filling `area`. `detail` 0 keeps only the body, the door,
// the dial and the handle (for 16-pixel icons); 1 adds hinges, feet and the
// dial's marks.
void Safe(QPainter& p, const QRectF& area, int detail) {
  const qreal s = area.width() / 32.0;  // the drawing is designed 32 wide
  const qreal feet = detail ? std::round(3 * s) : 0;
  const QRectF body = area.adjusted(0, 0, 0, -feet);
  if (detail) {
    p.setPen(Ink());
    p.setBrush(kSteelDark);
    const qreal fw = std::round(5 * s);
    p.drawRect(QRectF(body.left() + 2 * s, body.bottom() - 1, fw, feet + 0.5)
                   .adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawRect(QRectF(body.right() - 2 * s - fw, body.bottom() - 1, fw, feet + 0.5)
                   .adjusted(0.5, 0.5, -0.5, -0.5));
  }
  p.setPen(Ink(std::max<qreal>(1, s * 0.8)));
  p.setBrush(kSteel);
  p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 2 * s, 2 * s);
  const qreal m = detail ? std::max<qreal>(2, std::round(3 * s)) : 2;
  const QRectF door = body.adjusted(m, m, -m, -m);
  // A small icon has no room for a second black outline inside the first.
  p.setPen(detail ? Ink(std::max<qreal>(1, s * 0.6)) : QPen(kSteelDark, 1));
  p.setBrush(kSteelLight);
  p.drawRoundedRect(door.adjusted(0.5, 0.5, -0.5, -0.5), s, s);
  if (detail) {
    p.setBrush(kSteelDark);
    for (qreal f : {0.22, 0.68}) {
      const QRectF hinge(body.left() + m - 2 * s, door.top() + door.height() * f, 2.5 * s,
                         door.height() * 0.14);
      p.drawRect(hinge.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
  // The dial: a gold ring around a dark centre, with a pointer.
  const QPointF c(door.left() + door.width() * (detail ? 0.42 : 0.38), door.center().y());
  const qreal r = door.height() * (detail ? 0.33 : 0.32);
  p.setPen(Ink(std::max<qreal>(1, s * 0.6)));
  p.setBrush(kGold);
  p.drawEllipse(c, r, r);
  if (detail) {
    p.setPen(QPen(kGoldDark, std::max<qreal>(1, s * 0.5)));
    for (int tick = 0; tick < 12; ++tick) {
      const qreal a = tick * M_PI / 6;
      p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.72,
                 c + QPointF(std::cos(a), std::sin(a)) * r * 0.92);
    }
  }
  if (detail) {
    p.setPen(Ink(std::max<qreal>(1, s * 0.5)));
    p.setBrush(kGoldLight);
    p.drawEllipse(c, r * 0.45, r * 0.45);
    p.setPen(QPen(kInk, std::max<qreal>(1, s * 0.7), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(0, -r * 0.45));
  }
  // The handle: a bar to the right of the dial.
  const qreal hx = door.left() + door.width() * (detail ? 0.80 : 0.82);
  const qreal hw = std::max<qreal>(2, std::round(2.5 * s));
  p.setPen(Ink(std::max<qreal>(1, s * 0.6)));
  p.setBrush(kSteelDark);
  p.drawRoundedRect(QRectF(hx - hw / 2, c.y() - r * 0.95, hw, 2 * r * 0.95), hw / 2, hw / 2);
}

// The banner of the left toolbar: a large safe.
void DrawBanner(QPainter& p) { Safe(p, QRectF(7, 3, 56, 54), 1); }

using Drawing = std::function<void(QPainter&)>;

QImage Draw(QSize size, const QColor& background, const Drawing& drawing) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  drawing(p);
  p.end();
  return image;
}

// BMP has no transparency: the picture is flattened onto the button face.
bool SaveBmp(const QImage& picture, const QString& path) {
  QImage flat(picture.size(), QImage::Format_RGB32);
  flat.fill(kFace);
  QPainter(&flat).drawImage(0, 0, picture);
  return flat.save(path, "BMP");
}

// "WRITE.BMP" as "WRITE.png" with its transparency, and as itself.
bool SavePicture(const QImage& picture, const QDir& out, const QString& bmpName) {
  const QString png = bmpName.left(bmpName.lastIndexOf('.')) + QStringLiteral(".png");
  return picture.save(out.filePath(png), "PNG") && SaveBmp(picture, out.filePath(bmpName));
}

// The program icon at `size` pixels: the small drawing up to 24, the
// detailed one above.
QImage Icon(int size) {
  return Draw(QSize(size, size), Qt::transparent, [size](QPainter& p) {
    const qreal u = size / 32.0;
    if (size < 32)
      Safe(p, QRectF(0, size / 16.0, size, size * 14 / 16.0), 0);
    else
      Safe(p, QRectF(u, 2 * u, 30 * u, 29 * u), 1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make-pictures OUTPUT_DIR [ICON_DIR]\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  struct Button {
    const char* file;
    Drawing drawing;
  };
  const Button buttons[] = {
      {"WRITE.BMP", DrawWrite},     {"NOTEPAD.BMP", DrawNotepad}, {"LOCK2.BMP", DrawLockClosed},
      {"ULOCK.BMP", DrawLockOpen},  {"PREFS.BMP", DrawPrefs},     {"KEY.BMP", DrawKey},
      {"LAUNCH.BMP", DrawLaunch},   {"MYHELP.BMP", DrawHelpBook}, {"CLIP.BMP", DrawClipboard},
      {"DOIT.BMP", DrawFolderLock}, {"EXIT.BMP", DrawExit},
  };
  bool ok = true;
  for (const Button& button : buttons)
    ok &= SavePicture(Draw(QSize(32, 32), Qt::transparent, button.drawing), out, button.file);
  ok &= SavePicture(Draw(QSize(70, 60), Qt::transparent, DrawBanner), out, "BIGBRONO.BMP");
  ok &= WriteIcon(out.filePath("SAFE.ICO"), {Icon(32), Icon(16)});
  if (argc == 3) {
    const QDir icons(QString::fromLocal8Bit(argv[2]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
      ok &= Icon(size).save(icons.filePath(QStringLiteral("velk30-%1.png").arg(size)), "PNG");
  }
  if (!ok) std::fprintf(stderr, "make-pictures: could not write every picture into %s\n", argv[1]);
  return ok ? 0 : 1;
}

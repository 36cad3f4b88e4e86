/*
 * Assembles a complete icon in memory and writes it out in one call. WriteIcon converts each image
 * to a DIB first, because the directory entries that come before the picture data have to state
 * each DIB's size and offset. The Put helpers append numbers low byte first, whatever the byte
 * order of the host.
 */
#include "ico_writer.h"

#include <QByteArray>
#include <QFile>

namespace {

void PutU8(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xff)); }

void PutU16(QByteArray& out, int value) {
  PutU8(out, value);
  PutU8(out, value >> 8);
}

void PutU32(QByteArray& out, qint64 value) {
  PutU16(out, static_cast<int>(value & 0xffff));
  PutU16(out, static_cast<int>((value >> 16) & 0xffff));
}

// One image as an icon DIB: header (height doubled for the mask), the
// colour rows bottom-up in BGRA, then the mask rows (1 = transparent),
// each padded to 32 bits.
QByteArray IconDib(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();
  // One bit per pixel, rounded up to whole 32-bit words: a width of 16 gives 4 bytes, 33 gives 8.
  const int maskStride = ((w + 31) / 32) * 4;
  QByteArray dib;
  PutU32(dib, 40);
  PutU32(dib, w);
  PutU32(dib, 2 * h);
  PutU16(dib, 1);
  PutU16(dib, 32);
  PutU32(dib, 0);
  PutU32(dib, w * h * 4 + maskStride * h);
  for (int i = 0; i < 4; ++i) PutU32(dib, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const QRgb pixel = image.pixel(x, y);
      PutU8(dib, qBlue(pixel));
      PutU8(dib, qGreen(pixel));
      PutU8(dib, qRed(pixel));
      PutU8(dib, qAlpha(pixel));
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(maskStride, '\0');
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the top bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
      if (qAlpha(image.pixel(x, y)) < 128)
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    dib.append(row);
  }
  return dib;
}

}  // namespace

bool WriteIcon(const QString& path, const QList<QImage>& images) {
  QByteArray out;
  PutU16(out, 0);
  PutU16(out, 1);
  PutU16(out, static_cast<int>(images.size()));
  QList<QByteArray> dibs;
  for (const QImage& image : images) dibs.append(IconDib(image));
  // Picture data starts after the 6-byte header and a 16-byte entry per image, so at 38 for two
  // images.
  qint64 offset = 6 + 16 * images.size();
  for (qsizetype i = 0; i < images.size(); ++i) {
    PutU8(out, images[i].width() % 256);  // 0 stands for 256
    PutU8(out, images[i].height() % 256);
    PutU8(out, 0);
    PutU8(out, 0);
    PutU16(out, 1);
    PutU16(out, 32);
    PutU32(out, dibs[i].size());
    PutU32(out, offset);
    offset += dibs[i].size();
  }
  for (const QByteArray& dib : dibs) out.append(dib);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

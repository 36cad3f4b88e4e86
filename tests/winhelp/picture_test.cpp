// Every picture the main window names is in resources/pictures, decodes in
// its format and has the size it was drawn for.
#include <QImageReader>
#include <QSize>
#include <QTest>

class PictureTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void decodesAtItsSize_data();
  void decodesAtItsSize();
};

void PictureTest::decodesAtItsSize_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("format");
  QTest::addColumn<QList<QSize>>("sizes");  // one per image in the file
  const QList<QSize> button{QSize(32, 32)};
  for (const char* name :
       {"WRITE.BMP", "NOTEPAD.BMP", "LOCK2.BMP", "ULOCK.BMP", "PREFS.BMP", "KEY.BMP", "LAUNCH.BMP",
        "MYHELP.BMP", "CLIP.BMP", "DOIT.BMP", "EXIT.BMP"})
    QTest::newRow(name) << QString(name) << QByteArray("bmp") << button;
  QTest::newRow("BIGBRONO.BMP banner")
      << QString("BIGBRONO.BMP") << QByteArray("bmp") << QList<QSize>{QSize(70, 60)};
  QTest::newRow("SAFE.ICO, large and small")
      << QString("SAFE.ICO") << QByteArray("ico") << QList<QSize>{QSize(32, 32), QSize(16, 16)};
}

void PictureTest::decodesAtItsSize() {
  QFETCH(QString, file);
  QFETCH(QByteArray, format);
  QFETCH(QList<QSize>, sizes);
  QImageReader reader(QStringLiteral(PICTURES_DIR "/") + file);
  reader.setDecideFormatFromContent(true);
  QCOMPARE(reader.format(), format);
  QList<QSize> found;
  for (int i = 0; i < sizes.size(); ++i) {
    if (i > 0) QVERIFY(reader.jumpToImage(i));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    found << image.size();
    // A picture is drawn, not a blank: it holds more than its background.
    QVERIFY(image.pixel(image.width() / 2, image.height() / 2) != image.pixel(0, 0));
  }
  QCOMPARE(found, sizes);
  QVERIFY(!reader.jumpToImage(int(sizes.size())));
}

QTEST_GUILESS_MAIN(PictureTest)
#include "picture_test.moc"

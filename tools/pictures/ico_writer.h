#pragma once
// Writes a Windows icon file holding several images (Qt's own ICO writer
// stores only one), each as a 32-bit DIB with its alpha channel and the
// 1-bit mask that older readers use.
#include <QImage>
#include <QList>
#include <QString>

bool WriteIcon(const QString& path, const QList<QImage>& images);

// SPDX-License-Identifier: GPL-2.0-or-later
// Draws quilex-config's menu icon (the board of the device maker's logo with
// three setting sliders on it) as PNGs for the hicolor theme; the PNGs in
// config/icons/ were made with it. Build the target quilex_config_draw_icon and
// run it with the output folder as its argument.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

QImage Icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 128.0, size / 128.0);
  // The board, as on the device maker's logo.
  p.setBrush(QColor(0x1f, 0x6f, 0x4a));
  p.setPen(QPen(QColor(0x0e, 0x3d, 0x28), 4));
  p.drawRoundedRect(QRectF(8, 12, 112, 104), 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe8, 0xc5, 0x4a));
  for (int i = 0; i < 8; ++i) p.drawRect(QRectF(17 + i * 12.5, 19, 7, 12));
  // Three sliders: the settings.
  const qreal knobs[] = {78, 44, 64};
  for (int row = 0; row < 3; ++row) {
    const qreal y = 50 + row * 22;
    p.setBrush(QColor(0xd8, 0xe8, 0xdf));
    p.drawRoundedRect(QRectF(22, y - 3, 84, 6), 3, 3);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x0e, 0x3d, 0x28), 2.5));
    p.drawEllipse(QPointF(knobs[row], y), 8, 8);
    p.setPen(Qt::NoPen);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  for (int size : {48, 128}) {
    if (!Icon(size).save(out.filePath(QStringLiteral("quilex-config-%1.png").arg(size)))) return 1;
  }
  return 0;
}

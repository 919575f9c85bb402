// SPDX-License-Identifier: GPL-2.0-or-later
// Draws the three About-box logos (pictures 4020, 4021, 4022) as small PNGs
// into a folder; the PNGs in resources/ were made with it. Build the target
// quilex_draw_logos and run it with the output folder as its argument.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSize = 112;

QImage Canvas() {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// The device maker: a board outline with a row of pins and a "Q".
QImage DeviceMaker() {
  QImage image = Canvas();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1f, 0x6f, 0x4a));
  p.setPen(QPen(QColor(0x0e, 0x3d, 0x28), 3));
  p.drawRoundedRect(QRectF(8, 14, 96, 84), 10, 10);
  p.setBrush(QColor(0xe8, 0xc5, 0x4a));
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) p.drawRect(QRectF(16 + i * 11, 20, 6, 10));
  QFont font("DejaVu Sans", 40, QFont::Bold);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(8, 34, 96, 64), Qt::AlignCenter, "Q");
  return image;
}

// The plug-in's author: a gear-like ring around a plug.
QImage Author() {
  QImage image = Canvas();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(kSize / 2.0, kSize / 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2b, 0x4c, 0x9a));
  for (int i = 0; i < 10; ++i) {
    p.save();
    p.translate(c);
    p.rotate(i * 36.0);
    p.drawRect(QRectF(-7, -52, 14, 16));
    p.restore();
  }
  p.drawEllipse(c, 40, 40);
  p.setBrush(Qt::white);
  p.drawEllipse(c, 26, 26);
  p.setBrush(QColor(0x2b, 0x4c, 0x9a));
  p.drawRoundedRect(QRectF(c.x() - 12, c.y() - 6, 24, 22), 4, 4);
  p.drawRect(QRectF(c.x() - 9, c.y() - 18, 5, 12));
  p.drawRect(QRectF(c.x() + 4, c.y() - 18, 5, 12));
  return image;
}

// The host's maker: a stylised "V" over a motion curve.
QImage HostMaker() {
  QImage image = Canvas();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x33, 0x33, 0x3a));
  p.drawEllipse(QRectF(4, 4, 104, 104));
  QPainterPath v;
  v.moveTo(26, 28);
  v.lineTo(44, 28);
  v.lineTo(56, 66);
  v.lineTo(68, 28);
  v.lineTo(86, 28);
  v.lineTo(64, 86);
  v.lineTo(48, 86);
  v.closeSubpath();
  p.setBrush(QColor(0xf0, 0x8a, 0x24));
  p.drawPath(v);
  QPainterPath curve;
  curve.moveTo(18, 78);
  curve.cubicTo(40, 98, 72, 98, 94, 70);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xff, 0xff, 0xff, 200), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(curve);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  bool ok = DeviceMaker().save(out.filePath("logo_4020.png"));
  ok = Author().save(out.filePath("logo_4021.png")) && ok;
  ok = HostMaker().save(out.filePath("logo_4022.png")) && ok;
  return ok ? 0 : 1;
}

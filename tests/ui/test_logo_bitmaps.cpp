// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows build's logo bitmaps come from the same PNGs as the Qt views'
// pictures through ui/win32/png_to_bmp.py, whose PNG reading is our own: each
// bitmap it writes holds, pixel for pixel, what Qt decodes from the PNG
// (colour and straight alpha), and a PNG it cannot read is refused.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>

namespace {

const QString kScript = QStringLiteral(QUILEX_SOURCE_DIR "/ui/win32/png_to_bmp.py");

int RunScript(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(QUILEX_PYTHON), QStringList{kScript} + arguments);
  if (!process.waitForFinished(60000)) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

uint32_t Le32(const QByteArray& bytes, int at) {
  return static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8) |
         (static_cast<uint8_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
}

TEST(LogoBitmaps, HoldThePngsPixelsBottomUpWithStraightAlpha) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  for (int id : {4020, 4021, 4022}) {
    SCOPED_TRACE(id);
    const QString png = QStringLiteral(QUILEX_SOURCE_DIR "/resources/logo_%1.png").arg(id);
    const QString bmp = out.filePath(QStringLiteral("logo_%1.bmp").arg(id));
    ASSERT_EQ(RunScript({png, bmp}), 0);

    QImage expected(png);
    ASSERT_FALSE(expected.isNull());
    expected = expected.convertToFormat(QImage::Format_ARGB32);  // straight alpha
    QFile file(bmp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(Le32(bytes, 2), static_cast<uint32_t>(bytes.size()));
    const uint32_t offset = Le32(bytes, 10);
    EXPECT_EQ(Le32(bytes, 14), 40u);  // BITMAPINFOHEADER
    const auto width = static_cast<int>(Le32(bytes, 18));
    const auto height = static_cast<int>(Le32(bytes, 22));  // positive: bottom-up
    ASSERT_EQ(width, expected.width());
    ASSERT_EQ(height, expected.height());
    EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 32);  // bits a pixel
    EXPECT_EQ(Le32(bytes, 30), 0u);                  // BI_RGB
    ASSERT_EQ(static_cast<qsizetype>(offset) + 4 * width * height, bytes.size());

    int different = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int at = static_cast<int>(offset) + 4 * ((height - 1 - y) * width + x);
        const uint32_t got = Le32(bytes, at);  // blue, green, red, alpha in memory
        const uint32_t want = expected.pixel(x, y);
        if (got != want && ++different <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for " << want;
      }
    }
    EXPECT_EQ(different, 0);
  }
}

TEST(LogoBitmaps, APngItCannotReadIsRefused) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  // A palette PNG (colour type 3) and a file that is no PNG at all.
  QImage palette(4, 4, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  palette.fill(1);
  const QString indexed = out.filePath(QStringLiteral("indexed.png"));
  ASSERT_TRUE(palette.save(indexed, "PNG"));
  const QString text = out.filePath(QStringLiteral("text.png"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture\n");
  file.close();
  for (const QString& source : {indexed, text}) {
    SCOPED_TRACE(source.toStdString());
    const QString target = out.filePath(QStringLiteral("refused.bmp"));
    EXPECT_EQ(RunScript({source, target}), 1);
    EXPECT_FALSE(QFile::exists(target));
  }
}

}  // namespace

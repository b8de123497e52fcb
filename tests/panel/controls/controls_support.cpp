/*
 * Turns widgets into images, lays images out on sheets, searches them for a colour and writes them
 * to disk, and also sets the language and pointer state that tests start from. Pictures from
 * renderOn can go to hasColor for checking, or through row or column, which share arrange, and on
 * to saveRender.
 */
#include "controls_support.h"

#include "core/language.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QWindow>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace nimbar::test {

void useEnglish(bool english) {
  // Built on the first call and kept until the process ends, so later calls only switch the
  // language. It stands before the setter so that the private home is in place by then.
  static const auto home = std::make_unique<TempHome>();
  setNimbarEnglish(english);
}

QImage renderOn(QWidget& widget, const QColor& background) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QPainter painter(&image);
  // Leaving out DrawWindowBackground keeps the widget from filling its own backdrop, so its
  // translucent pixels blend with `background`.
  widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

namespace {

QImage arrange(const std::vector<QImage>& images, const QColor& background, int gap, bool down) {
  // Two 30 by 20 images side by side with a gap of 8 give along = 8 + 38 + 38 = 84 and across = 20
  // + 16 = 36.
  int along = gap, across = 0;
  for (const auto& image : images) {
    along += (down ? image.height() : image.width()) + gap;
    across = std::max(across, down ? image.width() : image.height());
  }
  across += 2 * gap;
  QImage out(down ? QSize(across, along) : QSize(along, across), QImage::Format_ARGB32_Premultiplied);
  out.fill(background);
  QPainter painter(&out);
  int at = gap;
  for (const auto& image : images) {
    painter.drawImage(down ? QPoint(gap, at) : QPoint(at, gap), image);
    at += (down ? image.height() : image.width()) + gap;
  }
  return out;
}

}  // namespace

QImage column(const std::vector<QImage>& images, const QColor& background, int gap) {
  return arrange(images, background, gap, true);
}

QImage row(const std::vector<QImage>& images, const QColor& background, int gap) {
  return arrange(images, background, gap, false);
}

void enterWindow(QWidget& window, const QPoint& at) {
  QEnterEvent enter(at, at, window.mapToGlobal(QPointF(at)));
  QCoreApplication::sendEvent(window.windowHandle(), &enter);
  // Also where the application last saw the pointer: a move to the same
  // place would otherwise be dropped.
  QTest::mouseMove(window.windowHandle(), at);
}

void saveRender(const QString& name, const QImage& image) {
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/controls");
  // A failed ASSERT_TRUE leaves only this function: the test is marked as failed, but the caller
  // carries on.
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(image.save(folder + "/" + name + ".png"));
}

bool hasColor(const QImage& image, const QColor& color, const QRect& area, int tolerance) {
  // Clipping keeps pixelColor inside the image; an area wholly outside it runs no loop and gives
  // false. Alpha is not compared.
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) <= tolerance &&
          std::abs(c.green() - color.green()) <= tolerance &&
          std::abs(c.blue() - color.blue()) <= tolerance)
        return true;
    }
  }
  return false;
}

}  // namespace nimbar::test

#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

class QWidget;

namespace nimbar::test {

// Points the defaults store at a private home (once) and sets the
// interface language.
void useEnglish(bool english);

// The widget drawn at its present size over a solid background.
QImage renderOn(QWidget& widget, const QColor& background);
// Images stacked top to bottom, `gap` apart, on a solid background.
QImage column(const std::vector<QImage>& images, const QColor& background, int gap = 8);
// Images side by side, `gap` apart, on a solid background.
QImage row(const std::vector<QImage>& images, const QColor& background, int gap = 8);

// The pointer enters `window` at `at` (window coordinates), as the window
// system reports it; later pointer moves then enter and leave its children.
void enterWindow(QWidget& window, const QPoint& at);

// Writes <build>/renders/controls/<name>.png for a person to look at.
void saveRender(const QString& name, const QImage& image);

// True when some pixel of `image` inside `area` is within `tolerance` of
// `color` in each channel.
bool hasColor(const QImage& image, const QColor& color, const QRect& area, int tolerance = 8);

}  // namespace nimbar::test

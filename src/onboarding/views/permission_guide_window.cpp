/*
 * Builds the guide's floating window and supplies the desktop sources a guide works from. The last
 * function registers both: a function that makes the sources for a given settings page, and a
 * maker that returns a new window on each call. The window keeps no pointer to its guide; a click
 * or a drop looks up the current guide and tells it. In the other direction the guide places,
 * hides and updates the window through the surface interface.
 */
#include "onboarding/views/permission_guide_window.h"

#include "onboarding/permissions/permissions.h"
#include "onboarding/views/app_tile.h"
#include "onboarding/views/onboarding_button.h"
#include "panel/controls/panel_font.h"

#include "platform/class_windows.h"
#include "core/child_environment.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace nimbar {

namespace {

constexpr int tileLeft = 64, tileTop = 50, tileHeight = 41, doneMargin = 11;

// The back button: a round chevron.
class BackButton : public QAbstractButton {
 public:
  explicit BackButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName(name);
    setToolTip(name);
    setObjectName("nimbar-permission-guide-back");
    setFixedSize(28, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.06));
    p.drawEllipse(QRectF(rect()));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.55), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // These points assume the fixed size of 28 by 28, so the chevron must be changed along with
    // it.
    p.drawPolyline(QPolygonF({QPointF(16, 9), QPointF(11, 14), QPointF(16, 19)}));
  }
};

std::string escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped().toStdString(); }

// Draws the outline twice: the 5 wide white stroke reaches 2.5 outside the path, the blue one only
// 0.75, which leaves a white rim of 1.75. The 3 point inset keeps that rim inside `box`. Pen and
// brush stay changed afterwards.
void paintArrow(QPainter& p, const QRectF& box) {
  const double w = box.width(), h = box.height();
  QPainterPath outline;
  // In the box's own coordinates, y downwards.
  outline.moveTo(w / 2, 3);
  for (QPointF point : {QPointF(w - 3, 15), QPointF(w / 2 + 4.5, 15), QPointF(w / 2 + 4.5, h - 3),
                        QPointF(w / 2 - 4.5, h - 3), QPointF(w / 2 - 4.5, 15), QPointF(3, 15)})
    outline.lineTo(point);
  outline.closeSubpath();
  outline.translate(box.topLeft());
  const QColor blue = QColor::fromRgbF(0.04, 0.52, 1.0);
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(outline);
  p.setPen(QPen(blue, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(blue);
  p.drawPath(outline);
}

}  // namespace

NimbarPermissionGuideWindow::NimbarPermissionGuideWindow(PermissionKind kind, PermissionGuideTexts texts,
                                                         bool doneButton, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), draggable_(permissionDragsIn(kind)) {
  setObjectName("nimbar-permission-guide");
  // Neither the flags nor showing the window takes the keyboard focus, so the user's active window
  // keeps it.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Comes before the children exist: Qt holds the resize event of a hidden widget back until it is
  // shown, so layoutParts does not run on unset pointers here.
  resize(PermissionGuide::width, PermissionGuide::height);
  title_ = new QLabel(emphasized(texts_.title, texts_), this);
  title_->setTextFormat(Qt::RichText);
  title_->setToolTip(QString::fromStdString(texts_.hint));
  title_->setFont(nimbarFont(13));
  tile_ = new NimbarAppTile(QString::fromStdString(texts_.appName), draggable_, this);
  tile_->setToolTip(QString::fromStdString(texts_.hint));
  // Without a current guide the drop does nothing.
  tile_->onDrop = [] {
    if (PermissionGuide* guide = PermissionGuide::current()) guide->dropped();
  };
  back_ = new BackButton(QString::fromStdString(texts_.close), this);
  connect(back_, &QAbstractButton::clicked, this, [] {
    if (PermissionGuide* guide = PermissionGuide::current()) guide->dismiss();
  });
  if (doneButton) {
    done_ = new NimbarOnboardingButton(NimbarOnboardingButtonStyle::secondary, QString::fromStdString(texts_.done), this);
    connect(done_, &QAbstractButton::clicked, this, [] {
      if (PermissionGuide* guide = PermissionGuide::current()) guide->confirm();
    });
  }
  layoutParts();
}

// Spans are byte offsets into the raw text and must lie within it, as substr throws past the end.
// Each piece is therefore escaped after cutting; escaping first would shift the offsets.
QString NimbarPermissionGuideWindow::emphasized(const std::string& text, const PermissionGuideTexts& texts) {
  auto spans = permissionGuideEmphasis(text, texts);
  std::sort(spans.begin(), spans.end());
  std::string html = "<span style=\"color: rgba(235,235,245,0.6)\">";
  size_t at = 0;
  for (const auto& [start, length] : spans) {
    // Drops a span that overlaps one already written: after (0, 6), `at` is 6 and (4, 3) is
    // skipped. Of two spans with the same start the shorter sorts first and wins.
    if (start < at) continue;
    html += escaped(text.substr(at, start - at));
    html += "<span style=\"color: white; font-weight: 500\">" + escaped(text.substr(start, length)) + "</span>";
    at = start + length;
  }
  html += escaped(text.substr(at)) + "</span>";
  return QString::fromStdString(html);
}

void NimbarPermissionGuideWindow::layoutParts() {
  back_->move(19, 56);
  title_->setGeometry(105, 20, width() - 105 - 11, 18);
  // The 8 is the gap between tile and button. In a window 400 wide with a button of 60, the tile
  // runs from 64 to 321 and the button starts at 329. The 11 below has to match doneMargin.
  const int doneWidth = done_ ? done_->sizeHint().width() + 8 : 0;
  tile_->setGeometry(tileLeft, tileTop, width() - tileLeft - 11 - doneWidth, tileHeight);
  if (done_) {
    const QSize size = done_->sizeHint();
    done_->setGeometry(width() - size.width() - doneMargin, tileTop + (tileHeight - size.height()) / 2, size.width(),
                       size.height());
  }
}

void NimbarPermissionGuideWindow::resizeEvent(QResizeEvent*) { layoutParts(); }

void NimbarPermissionGuideWindow::place(const QRect& frame) {
  setGeometry(frame);
  show();
}

// Final for this window: nothing turns the arrow on again. The label repaints itself, but the
// arrow is painted by the window and needs the update.
void NimbarPermissionGuideWindow::showGranted() {
  title_->setText(emphasized(texts_.granted, texts_));
  arrowShown_ = false;
  update();
}

// The guide owns the window; closing only takes it off the screen.
void NimbarPermissionGuideWindow::close() { QWidget::hide(); }

void NimbarPermissionGuideWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15), 0.5));
  p.setBrush(QColor::fromRgbF(0.17, 0.17, 0.18));
  // The inset of half the pen's width keeps the border from being clipped at the window's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
  if (arrowShown_) paintArrow(p, QRectF(70, 9, 28, 30));
}

namespace {

// The guide's own window on screen, 0 when none shows.
uint64_t shownGuideWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<NimbarPermissionGuideWindow*>(w) && w->isVisible()) return static_cast<uint64_t>(w->winId());
  return 0;
}

}  // namespace

PermissionGuideSources nimbarPermissionGuideSources(const PermissionSettingsPage& page) {
  PermissionGuideSources sources;
  sources.status = [](PermissionKind kind) { return permissionStatus(kind); };
  sources.open = [](const PermissionSettingsPage& shown) {
    QStringList arguments;
    for (const auto& argument : shown.arguments) arguments << QString::fromStdString(argument);
    startChildDetached(QString::fromStdString(shown.program), arguments);
  };
  // Copies the classes, because `page` is only a reference and the callback outlives this call.
  sources.settingsWindows = [classes = page.windowClasses] {
    const auto found = desktopWindowsOfClass(classes, shownGuideWindow());
    return PermissionSettingsWindows{found.visible, found.exists, found.followed};
  };
  sources.mainScreen = []() -> std::optional<QRect> {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
  };
  return sources;
}

PermissionGuideSurfaceMaker nimbarPermissionGuideWindows() {
  return [](PermissionKind kind, const PermissionGuideTexts& texts, bool done) -> std::unique_ptr<PermissionGuideSurface> {
    // Made without a parent, so the returned pointer is the sole owner.
    return std::make_unique<NimbarPermissionGuideWindow>(kind, texts, done);
  };
}

void nimbarUsePermissionGuideWindows() {
  setPermissionGuideDesktop(nimbarPermissionGuideSources, nimbarPermissionGuideWindows());
}

}  // namespace nimbar

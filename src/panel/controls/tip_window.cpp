/*
 * Runs one shared hover tip for many views. Each view with a tip carries a filter object as its
 * child, which turns enter, press, leave and hide events into calls on the shared object.
 * Scheduling records the owner and queues a show, and the show checks the owner again before it
 * fills and places the panel. While the panel is up, an application-wide filter waits for input
 * that dismisses it. Hiding resets the pending work, the owner and that filter together.
 */
#include "panel/controls/tip_window.h"

#include "panel/controls/tip_label.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace nimbar {

namespace {

// The guarded pointer turns null when the window object is deleted, so callers that only want to
// hide a tip can test it without creating a new instance.
QPointer<NimbarTipWindow>& instance() {
  static QPointer<NimbarTipWindow> window;
  return window;
}

// The tip of one view: schedules and hides it as the pointer comes and goes.
class TipAttachment : public QObject {
 public:
  explicit TipAttachment(QWidget* view) : QObject(view), view_(view) {
    view->installEventFilter(this);
  }

  void setTexts(const QString& title, const QString& key) {
    title_ = title;
    key_ = key;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_) return false;
    switch (event->type()) {
      case QEvent::Enter:
        if (title_.isEmpty() || pressed_) {
          NimbarTipWindow::shared().hide(view_);
        } else {
          NimbarTipWindow::shared().schedule(title_, key_, view_);
        }
        break;
      // A press calls off the view's tip, also one still waiting for its
      // delay (it would cover what the press opened), until the pointer
      // has left the view.
      case QEvent::MouseButtonPress:
        pressed_ = true;
        if (auto* tips = instance().data()) tips->hide(view_);
        break;
      case QEvent::Leave:
        pressed_ = false;
        if (auto* tips = instance().data()) tips->hide(view_);
        break;
      case QEvent::Hide:
        if (auto* tips = instance().data()) tips->hide(view_);
        break;
      default:
        break;
    }
    // The filter only observes; the view still receives the event.
    return false;
  }

 private:
  QWidget* view_;
  QString title_;
  QString key_;
  bool pressed_ = false;
};

TipAttachment* attachmentOf(QWidget* view) {
  for (QObject* child : view->children()) {
    // TipAttachment has no Q_OBJECT macro, so a plain dynamic_cast has to tell it from the view's
    // other children.
    if (auto* attachment = dynamic_cast<TipAttachment*>(child)) return attachment;
  }
  return nullptr;
}

NimbarTipLabel* makePanel() {
  auto* panel = new NimbarTipLabel(
      nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
  panel->setAttribute(Qt::WA_ShowWithoutActivating);
  panel->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel->setObjectName(QStringLiteral("nimbar-tip"));
  return panel;
}

}  // namespace

NimbarTipWindow& NimbarTipWindow::shared() {
  auto& window = instance();
  if (!window) window = new NimbarTipWindow(QCoreApplication::instance());
  return *window;
}

NimbarTipWindow::NimbarTipWindow(QObject* parent) : QObject(parent) {}

NimbarTipWindow::~NimbarTipWindow() {
  watchInput(false);
  if (pending_) pending_->cancel();
  // The panel is a top-level widget without a parent, so nothing else in this class's ownership
  // would delete it.
  delete panel_.data();
}

NimbarScheduler& NimbarTipWindow::scheduler() const {
  return scheduler_ ? *scheduler_ : NimbarScheduler::system();
}

void NimbarTipWindow::setScheduler(NimbarScheduler* scheduler) {
  if (pending_) pending_->cancel();
  scheduler_ = scheduler;
  // Minus infinity makes the time since the last hide infinite, so the next tip waits the full
  // delay unless one is still up.
  hiddenAt_ = -std::numeric_limits<double>::infinity();
}

bool NimbarTipWindow::isShown() const { return panel_ && panel_->isVisible(); }

double NimbarTipWindow::delay() const {
  if (isShown()) return 0;  // a tip is up: switch at once
  // With a tip hidden at 10.0, entering a view at 10.2 shows its tip without delay; at 10.4 the
  // wait is 0.5 again.
  if (scheduler().uptime() - hiddenAt_ < 0.3) return 0;
  return 0.5;
}

void NimbarTipWindow::schedule(const QString& title, const QString& key, QWidget* anchor) {
  if (pending_) pending_->cancel();
  disconnect(ownerGone_);
  // The raw address is kept because the QPointer already reads null when destroyed is emitted;
  // hide() could not match the dying view otherwise.
  ownerKey_ = anchor;
  owner_ = anchor;
  if (!anchor) return;
  // A view destroyed while it owns the tip takes the tip with it.
  ownerGone_ = connect(anchor, &QObject::destroyed, this, [this, anchor] { hide(anchor); });
  // The closure holds guarded pointers, as either object may be gone when the delay ends. A
  // destroyed view then arrives in show() as null. The texts are copies, so changing them on the
  // view meanwhile does not affect this show.
  pending_ = scheduler().after(
      delay(), [self = QPointer<NimbarTipWindow>(this), view = QPointer<QWidget>(anchor), title, key] {
        if (self) self->show(title, key, view);
      });
}

void NimbarTipWindow::hide(const QWidget* anchor) {
  if (anchor && anchor == ownerKey_) hideNow();
}

void NimbarTipWindow::hideNow() {
  if (pending_) pending_->cancel();
  pending_.reset();
  disconnect(ownerGone_);
  ownerKey_ = nullptr;
  owner_ = nullptr;
  // Only a tip that was really visible stamps the time; calling off a planned one does not shorten
  // the next view's delay.
  if (isShown()) {
    panel_->hide();
    hiddenAt_ = scheduler().uptime();
  }
  watchInput(false);
}

void NimbarTipWindow::show(const QString& title, const QString& key, QWidget* anchor) {
  // Stops a late show whose view has died or has lost ownership to another view during the wait.
  if (!anchor || anchor != owner_) return;
  const QWidget* window = anchor->window();
  // A fully transparent window counts as hidden, since its tip would float over nothing visible.
  if (!anchor->isVisible() || !window->isVisible() || window->windowOpacity() <= 0) return;
  const QScreen* screen = anchor->screen();
  if (!screen) return;

  if (!panel_) panel_ = makePanel();
  panel_->setContent(title, key);
  const QSize size = panel_->sizeHint();
  const QRectF anchorRect(anchor->mapToGlobal(QPointF(0, 0)), QSizeF(anchor->size()));
  const QRectF frame = nimbarTipFrame(anchorRect, size, screen->geometry(), screen->availableGeometry());
  panel_->setGeometry(QRect(QPoint(qRound(frame.x()), qRound(frame.y())), size));
  // Without a compositor a translucent window shows its corners: cut them.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    panel_->setMask(QRegion(panel_->shape().toFillPolygon().toPolygon()));
  }
  // Kept above the anchor's window (and placeable where a tip needs a parent).
  panel_->createWinId();
  // Set before show(), so the window system knows the relation when the panel first appears.
  // Creating the native window first is what makes the handle available here.
  if (QWindow* handle = panel_->windowHandle()) handle->setTransientParent(window->windowHandle());
  panel_->show();
  panel_->raise();
  watchInput(true);
}

void NimbarTipWindow::watchInput(bool on) {
  // Repeated calls with the same state do nothing, so showing a second tip or hiding twice is
  // harmless.
  if (on == watching_) return;
  auto* app = QCoreApplication::instance();
  if (!app) return;
  watching_ = on;
  if (on) {
    app->installEventFilter(this);
  } else {
    app->removeEventFilter(this);
  }
}

// While a tip is up, any click, key press or scroll in the application
// hides it; the event goes on to its target.
bool NimbarTipWindow::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto button = static_cast<QMouseEvent*>(event)->button();
      if (button == Qt::LeftButton || button == Qt::RightButton) hideNow();
      break;
    }
    case QEvent::KeyPress:
    case QEvent::Wheel:
      hideNow();
      break;
    default:
      break;
  }
  return false;
}

void nimbarTip(QWidget* view, const QString& title, const QString& key) {
  if (!view) return;
  auto* attachment = attachmentOf(view);
  // The view becomes the attachment's parent and deletes it along with itself.
  if (!attachment) attachment = new TipAttachment(view);
  attachment->setTexts(title, key);
}

QRectF nimbarTipFrame(const QRectF& anchor, const QSizeF& size, const QRectF& screen,
                      const QRectF& visible) {
  double x = anchor.center().x() - size.width() / 2;
  // For an anchor spanning 0 to 100 on a screen starting at 0, a tip 160 wide would begin at 50 -
  // 80 = -30 and is moved to 4.
  x = std::max(x, screen.left() + 4);
  x = std::min(x, screen.right() - size.width() - 4);
  double y = anchor.bottom() + 6;
  // With the anchor from 1000 to 1030 and a visible bottom of 1040, a tip 22 high would end at
  // 1058, so it goes above, at 1000 - 6 - 22 = 972.
  if (y + size.height() > visible.bottom()) y = anchor.top() - 6 - size.height();
  return QRectF(QPointF(x, y), size);
}

}  // namespace nimbar

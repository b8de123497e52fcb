#include "panel/nimbar_panel_window.h"

#include "panel/shell_state.h"
#include "platform/key_layer.h"
#include "platform/panel_window_hints.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include <memory>

#include <algorithm>

namespace nimbar {

NimbarHostingView::NimbarHostingView(NimbarShellState& shell, QWidget* parent)
    : QWidget(parent), shell_(shell) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName("Zarn Nimbar");
  connect(&shell_, &NimbarShellState::fieldChanged, this, [this](const char*) { update(); });
}

void NimbarHostingView::setRootView(QWidget* root) {
  if (root_) root_->deleteLater();
  root_ = root;
  if (root_) {
    root_->setParent(this);
    root_->setGeometry(rect());
    root_->show();
  }
  update();
}

void NimbarHostingView::setBodyShape(const QRegion& shape) {
  if (bodyShape_ == shape) return;
  bodyShape_ = shape;
  emit bodyShapeChanged();
}

QRectF NimbarHostingView::bodyRect() const {
  const QSizeF size = shell_.bodySize();
  const double centre = width() / 2.0 + shell_.bodyOffset();
  return QRectF(centre - size.width() / 2, 0, size.width(), size.height());
}

void NimbarHostingView::resizeEvent(QResizeEvent*) {
  if (root_) root_->setGeometry(rect());
}

void NimbarHostingView::paintEvent(QPaintEvent*) {
  if (root_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = bodyRect();
  const double radius = std::min(body.height() / 2, shell_.expanded() ? 24.0 : 15.0);
  QPainterPath path;
  path.addRoundedRect(body.adjusted(0, -radius, 0, 0), radius, radius);
  painter.fillPath(path.intersected([&] {
    QPainterPath clip;
    clip.addRect(body);
    return clip;
  }()), Qt::black);
}

// On X11 the window bypasses the window manager. A managed window is put
// into a frame of the manager's, and the frame does not take over the input
// shape: under a compositor (where only the input is shaped, so the shadow
// still shows) every click in the window's rectangle went to the frame.
// Unmanaged, the window's own input shape is all there is, whatever the
// manager and compositor do; keeping it on top (nimbarKeepOnTop) and giving
// it the keyboard (Qt sets the input focus itself) fall to us, and it is on
// every desktop and in no task bar by being unmanaged.
NimbarPanel::NimbarPanel(NimbarShellState& shell)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           Qt::X11BypassWindowManagerHint) {
  setWindowTitle("Zarn Nimbar");
  setAccessibleName("Zarn Nimbar");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  frame_ = QRect(0, 0, 540, 330);
  resize(frame_.size());
  tightExtent_ = nimbarOnXwayland();
  hosting_ = new NimbarHostingView(shell, this);
  hosting_->setGeometry(rect());
  qApp->installEventFilter(this);
}

NimbarPanel::~NimbarPanel() {
  if (qApp) qApp->removeEventFilter(this);
}

void NimbarPanel::showEvent(QShowEvent* event) {
  if (!marked_) {
    nimbarMarkPanelWindow(windowHandle());
    nimbarKeepOnTop(windowHandle());
    nimbarShowPromptlyOnWeston(windowHandle());
    marked_ = true;
  }
  QWidget::showEvent(event);
}

void NimbarPanel::resizeEvent(QResizeEvent*) {
  hosting_->setGeometry(tightExtent_ ? QRect(-extent().topLeft(), frame_.size()) : rect());
}

QRect NimbarPanel::frame() const { return tightExtent_ ? frame_ : geometry(); }

void NimbarPanel::setFrame(const QRect& frame) {
  if (!tightExtent_) {
    if (geometry() != frame) setGeometry(frame);
    return;
  }
  frame_ = frame;
  applyExtent();
}

QRect NimbarPanel::extent() const {
  const QRect whole(QPoint(), frame_.size());
  if (!tightExtent_ || !regionSet_) return whole;
  if (inputRegion_.isEmpty()) return QRect(whole.center().x(), 0, 1, 1);
  // Whole steps of the shadow room, so a growing outline moves the window's
  // edges now and then, not on every frame of its animation.
  // The box stays centred on the frame, as the body is.
  const int step = int(nimbarShadowClearance);
  const QRect box = inputRegion_.boundingRect();
  const int centre = whole.width() / 2;
  const int half = std::max(centre - box.left(), box.right() + 1 - centre) + step;
  const int halfUp = (half + step - 1) / step * step;
  const int bottom = (box.bottom() + 1 + step + step - 1) / step * step;
  return QRect(centre - halfUp, 0, 2 * halfUp, bottom).intersected(whole);
}

void NimbarPanel::applyExtent() {
  const QRect box = extent();
  if (geometry() != box.translated(frame_.topLeft())) setGeometry(box.translated(frame_.topLeft()));
  hosting_->setGeometry(QRect(-box.topLeft(), frame_.size()));
}

void NimbarPanel::setInputRegion(const QRegion& region) {
  if (region == inputRegion_ && regionSet_) return;
  regionSet_ = true;
  inputRegion_ = region;
  if (tightExtent_) applyExtent();
  applyInputShape();
}

void NimbarPanel::applyInputShape() {
  const auto platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") return;  // no window shapes there
  // An empty mask would mean "no shape"; a one-point region off the window
  // keeps the whole window click-through.
  const QRegion shape = inputRegion_.isEmpty() ? QRegion(-1, -1, 1, 1) : inputRegion_.translated(-extent().topLeft());
  // The input is shaped in any case, so the clicks stay right should a
  // compositor start or stop later. With a compositor that is all, so the
  // shadow around the body still shows; without one the visible shape
  // follows the outline too.
  const bool inputShaped = nimbarSetInputShape(windowHandle(), shape);
  if (inputShaped && nimbarCompositing()) {
    clearMask();
    return;
  }
  setMask(shape);
}

NimbarKeyboardHolder::NimbarKeyboardHolder(QWidget* panel)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), panel_(panel) {
  setWindowTitle("Zarn Nimbar keyboard");
  setAccessibleName(windowTitle());
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(1, 1);
  // Like the panel, in no task bar or pager: marked before it is first
  // mapped, when the window manager reads the marks.
  winId();
  nimbarMarkPanelWindow(windowHandle());
}

bool NimbarKeyboardHolder::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (activated) activated();
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod: {
      // The keys the holder gets are the panel's, for its focused control.
      QWidget* target = panel_->focusWidget() ? panel_->focusWidget() : panel_.data();
      if (!target) break;
      std::unique_ptr<QEvent> copy(event->clone());
      QCoreApplication::sendEvent(target, copy.get());
      event->setAccepted(copy->isAccepted());
      return true;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

// The panel counts as the active window while the holder has the keyboard
// (QApplication::setActiveWindow): the window system's focus stays on the
// holder.
bool NimbarKeyboardHolder::hasKeyboard() const {
  return windowHandle() && QGuiApplication::focusWindow() == windowHandle();
}

bool NimbarPanel::hasKeyboard() const {
  if (tightExtent_) return keyboardHolder_ && keyboardHolder_->hasKeyboard();
  return isActiveWindow();
}

void NimbarPanel::setTakesFocus(bool on, bool toType) {
  if (takesFocus_ == on && !(on && !hasKeyboard())) return;
  takesFocus_ = on;
  if (auto* w = windowHandle()) w->setFlag(Qt::WindowDoesNotAcceptFocus, !on);
  if (!on) {
    // Destroyed, not just hidden: its surface gone, the compositor activates
    // the window that comes next. Later, as the key it is handing on may be
    // what closes the panel.
    if (keyboardHolder_) {
      keyboardHolder_->hide();
      keyboardHolder_.release()->deleteLater();
    }
    if (keyboardGivenUp) keyboardGivenUp();
    return;
  }
  if (takingKeyboard) takingKeyboard();
  if (tightExtent_ && (toType || keyboardHolder_)) {
    takeKeyboardThroughHolder();
    return;
  }
  activateWindow();
  nimbarFocusUnmanaged(windowHandle());
  nimbarRaisePanel(windowHandle());
}

// Through Xwayland the compositor puts the X input focus back on the window
// it activated whenever a client moves it: the holder keeps it, hands its
// keys on, and the panel counts as the active window meanwhile.
void NimbarPanel::takeKeyboardThroughHolder() {
  if (!keyboardHolder_) {
    keyboardHolder_ = std::make_unique<NimbarKeyboardHolder>(this);
    keyboardHolder_->activated = [this] {
      if (takesFocus_) QApplication::setActiveWindow(this);
    };
  }
  if (keyboardHolder_->hasKeyboard()) {
    QApplication::setActiveWindow(this);
    return;
  }
  // The compositor activates a window when it maps it: shown anew, also
  // after another window took the keyboard from it. Under the panel's top
  // centre, where a compositor that keeps the place asked for puts it.
  keyboardHolder_->hide();
  keyboardHolder_->move(frame().center().x(), frame().top());
  keyboardHolder_->show();
}

namespace {

bool editableText(QObject* object) {
  if (auto* line = qobject_cast<QLineEdit*>(object)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(object)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return !plain->isReadOnly();
  if (auto* w = qobject_cast<QWidget*>(object)) {
    // A click lands on a text edit's viewport.
    if (auto* parent = w->parentWidget()) {
      if (auto* text = qobject_cast<QTextEdit*>(parent)) return !text->isReadOnly();
      if (auto* plain = qobject_cast<QPlainTextEdit*>(parent)) return !plain->isReadOnly();
    }
  }
  return false;
}

}  // namespace

// A left click into an editable text field of the panel makes the panel take
// the keyboard focus on that same click.
bool NimbarPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (widget && widget->window() == this && mouse->button() == Qt::LeftButton &&
        editableText(watched)) {
      if (textInputFocused) textInputFocused();
      setTakesFocus(true, /*toType=*/true);
    }
  }
  return QWidget::eventFilter(watched, event);
}

NimbarAuxiliaryWindow::NimbarAuxiliaryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void NimbarAuxiliaryWindow::setMainMenuBar(QMenuBar* bar) {
  if (!bar) return;
  if (!layout()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }
  if (auto* old = layout()->menuBar(); old && old != bar) old->deleteLater();
  bar->setParent(this);
  layout()->setMenuBar(bar);
}

bool NimbarAuxiliaryWindow::handleKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (!commandAlone(storedEventFlags(modifiers))) return false;
  if (qtKey == Qt::Key_W && windowFlags().testFlag(Qt::WindowCloseButtonHint)) {
    close();
    return true;
  }
  if (qtKey == Qt::Key_Q) {
    QCoreApplication::quit();
    return true;
  }
  return false;
}

void NimbarAuxiliaryWindow::keyPressEvent(QKeyEvent* event) {
  if (handleKey(event->key(), event->modifiers())) return;
  QWidget::keyPressEvent(event);
}

bool nimbarAuxiliaryWindowVisible() { return nimbarVisibleAuxiliaryWindow() != nullptr; }

QWidget* nimbarVisibleAuxiliaryWindow() {
  QWidget* found = nullptr;
  for (auto* w : QApplication::topLevelWidgets()) {
    if (!qobject_cast<NimbarAuxiliaryWindow*>(w) || !w->isVisible() || w->isMinimized()) continue;
    if (w->isActiveWindow()) return w;
    if (!found) found = w;
  }
  return found;
}

}  // namespace nimbar

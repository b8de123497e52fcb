#include "onboarding/views/onboarding_windows.h"

#include "core/language.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_backdrop.h"
#include "onboarding/views/onboarding_demo.h"
#include "onboarding/views/onboarding_window.h"
#include "onboarding/views/onboarding_view.h"
#include "platform/desktop_settings.h"
#include "platform/panel_window_hints.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "sound/nimbar_audio.h"
#include "panel/nimbar_panel_window.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QWindow>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Room between the panel above and the card.
constexpr double panelGap = 16;
constexpr double demoGap = 28;
constexpr int cardMargin = 32;
constexpr double cardRadius = 16;
// The opening tune plays at half the full level.
constexpr double openingVolume = 50;

}  // namespace

NimbarOnboardingWindows::NimbarOnboardingWindows(NimbarOnboarding& flow) : flow_(flow) {}

NimbarOnboardingWindows::~NimbarOnboardingWindows() {
  flow_.onChange(nullptr);
  if (!qApp) return;
  demo_.reset();
  delete window_.data();
  delete backdrop_.data();
}

QWidget* NimbarOnboardingWindows::window() const { return window_.data(); }

NimbarOnboardingBackdrop* NimbarOnboardingWindows::backdrop() const { return backdrop_.data(); }

bool NimbarOnboardingWindows::windowVisible() { return window_ && window_->isVisible(); }

void NimbarOnboardingWindows::frontWindow() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (view_) view_->setFocus();
}

void NimbarOnboardingWindows::activate() { frontWindow(); }

void NimbarOnboardingWindows::buildWindow() {
  delete window_.data();
  window_ = new NimbarOnboardingWindow;
  window_->setObjectName("nimbar-onboarding-window");
  window_->setWindowTitle(QString::fromStdString(L("Zarn Nimbar 首次使用", "Meet Zarn Nimbar")));
  window_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window);
  window_->setAttribute(Qt::WA_TranslucentBackground);
  auto* box = new QVBoxLayout(window_);
  box->setContentsMargins(0, 0, 0, 0);
  view_ = new NimbarOnboardingView(flow_);
  box->addWidget(view_);
  flow_.onChange([this] {
    if (view_) view_->rebuild();
  });
  // On every desktop, above the others.
  window_->winId();
  nimbarMarkFloatingWindow(window_->windowHandle());
  // Coming back to the application re-checks access; a screen change
  // places the card again.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window_, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) flow_.applicationBecameActive();
  });
  QObject::connect(qApp, &QGuiApplication::screenAdded, window_, [this] { relayout(); });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, window_, [this] { relayout(); });
}

void NimbarOnboardingWindows::teardownWindows() {
  demo_.reset();
  openingPlayed_ = false;
  flow_.onChange(nullptr);
  view_ = nullptr;
  if (window_) {
    window_->hide();
    window_->deleteLater();
  }
  window_ = nullptr;
  if (backdrop_) {
    backdrop_->hide();
    backdrop_->deleteLater();
  }
  backdrop_ = nullptr;
  showRealNimbar(true);
}

QRect NimbarOnboardingWindows::placement(const QRect& screen, int step, int cardHeight, double bottom) {
  if (step == 0) return screen;
  const int width = NimbarOnboardingView::stepWidth(step);
  const int height = cardHeight + 2 * cardMargin;
  const double gap = step == static_cast<int>(NimbarOnboardingStep::demo) ? demoGap : panelGap;
  const int top = screen.top() + int(std::lround(bottom + gap)) - cardMargin;
  return {screen.left() + (screen.width() - width) / 2, top, width, height};
}

double NimbarOnboardingWindows::nimbarBottom(const std::optional<QRect>& screen, int topInset,
                                             const std::optional<QRectF>& body) {
  if (!screen) return 40;
  if (body && body->height() > 0 && body->intersects(QRectF(*screen))) {
    const double inset = std::max(topInset, 24);
    return std::max(inset + 8, body->bottom() - screen->top() + 4);
  }
  return std::max(topInset + 8, 32);
}

QScreen* NimbarOnboardingWindows::flowScreen() {
  if (QScreen* under = QGuiApplication::screenAt(QCursor::pos())) return under;
  return QGuiApplication::primaryScreen();
}

double NimbarOnboardingWindows::realNimbarBottom() {
  QScreen* screen = flowScreen();
  if (!screen) return nimbarBottom(std::nullopt, 0, std::nullopt);
  const int inset = screen->availableGeometry().top() - screen->geometry().top();
  std::optional<QRectF> body;
  NimbarController* controller = nimbarInstalledController();
  if (controller && !nimbarHidden_) body = controller->bodyTarget();
  return nimbarBottom(screen->geometry(), inset, body);
}

void NimbarOnboardingWindows::showRealNimbar(bool shown) {
  if (!nimbarInstalledController() || nimbarHidden_ == !shown) return;
  nimbarHidden_ = !shown;
  if (!shown) collapsePanel();
  PanelOnboardingHost::showRealNimbar(shown);
}

void NimbarOnboardingWindows::layout(bool) {
  if (!window_ || !view_) return;
  QScreen* screen = flowScreen();
  if (!screen) return;
  const int step = static_cast<int>(flow_.step());
  view_->adjustSize();
  const int cardHeight = std::max(0, view_->sizeHint().height() - 2 * cardMargin);
  const double bottom = step == static_cast<int>(NimbarOnboardingStep::demo) ? demoHeight() : realNimbarBottom();
  const QRect frame = placement(screen->geometry(), step, cardHeight, bottom);
  window_->setGeometry(frame);
  shapeWindow(step, frame.size());
  frontWindow();
}

// Without a compositor the clear margins around the card would show black:
// the window is cut to the card's outline.
void NimbarOnboardingWindows::shapeWindow(int step, QSize size) {
  if (!window_) return;
  if (step == 0 || nimbarCompositing()) {
    window_->clearMask();
    return;
  }
  const QRect card = QRect(QPoint(0, 0), size).adjusted(cardMargin, cardMargin, -cardMargin, -cardMargin);
  QPainterPath path;
  path.addRoundedRect(QRectF(card), cardRadius, cardRadius);
  const QRegion region(path.toFillPolygon().toPolygon());
  window_->setMask(region);
  if (QWindow* handle = window_->windowHandle()) handle->setMask(region);
}

double NimbarOnboardingWindows::demoHeight() const { return demo_ ? demo_->height() : 200; }

void NimbarOnboardingWindows::openDemo() {
  demo_ = std::make_unique<NimbarOnboardingDemo>(flow_);
  demo_->onResolved = [this] { flow_.demoResolved(); };
  demo_->onSizeChange = [this] { flow_.demoSizeChanged(); };
}

void NimbarOnboardingWindows::showDemo() {
  if (demo_) demo_->show();
  if (window_) window_->raise();
}

void NimbarOnboardingWindows::presentScene(int scene) {
  if (demo_) demo_->present(scene);
}

void NimbarOnboardingWindows::closeDemo() { demo_.reset(); }

// Sound plays without a panel, or while its preferences have it on.
NimbarAudio* NimbarOnboardingWindows::audio() {
  if (NimbarController* controller = nimbarInstalledController()) {
    const auto& pref = controller->nimbarModel().pref.get();
    return pref.sound && pref.volume > 0 ? &controller->audio() : nullptr;
  }
  if (!ownAudio_) ownAudio_ = std::make_unique<NimbarAudio>();
  return ownAudio_.get();
}

void NimbarOnboardingWindows::playOpening() {
  if (openingPlayed_) return;
  openingPlayed_ = true;
  if (NimbarAudio* player = audio()) player->playJingle(openingVolume);
}

// The jingle is short: it is left to end by itself.
void NimbarOnboardingWindows::stopOpening() {}

void NimbarOnboardingWindows::playTone(double hz, bool pixel, double volume) {
  if (NimbarAudio* player = audio()) player->play(hz, pixel, volume * 100);
}

void NimbarOnboardingWindows::stopCues() {
  if (NimbarController* controller = nimbarInstalledController()) controller->audio().stop();
  if (ownAudio_) ownAudio_->stop();
}

void NimbarOnboardingWindows::quit() { QCoreApplication::quit(); }

void NimbarOnboardingWindows::relayout() {
  if (relayoutPlanned_) return;
  relayoutPlanned_ = true;
  QTimer::singleShot(0, qApp, [this] {
    relayoutPlanned_ = false;
    layout(true);
  });
}

void NimbarOnboardingWindows::updateBackdrop(bool) {
  if (!flow_.backdropWanted()) {
    if (backdrop_) backdrop_->hide();
    return;
  }
  if (!backdrop_) {
    backdrop_ = new NimbarOnboardingBackdrop;
    backdrop_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                              Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    static const auto settings = makeDesktopSettings();
    backdrop_->setReduceMotion(settings && settings->reducesMotion().value_or(false));
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) backdrop_->setGeometry(screen->geometry());
  backdrop_->setWelcome(flow_.step() == NimbarOnboardingStep::welcome);
  backdrop_->show();
  if (window_) window_->raise();
}

void nimbarUseOnboardingWindows() {
  static NimbarOnboardingWindows windows(NimbarOnboarding::shared());
  NimbarOnboarding::shared().setHost(windows);
}

}  // namespace nimbar

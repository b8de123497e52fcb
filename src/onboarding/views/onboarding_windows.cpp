#include "onboarding/views/onboarding_windows.h"

#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_backdrop.h"
#include "onboarding/views/onboarding_view.h"
#include "platform/desktop_settings.h"
#include "panel/nimbar_panel_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Room between the panel (or the top of the screen) and the card.
constexpr int panelGap = 12;
constexpr int cardMargin = 32;

}  // namespace

NimbarOnboardingWindows::NimbarOnboardingWindows(NimbarOnboarding& flow) : flow_(flow) {}

NimbarOnboardingWindows::~NimbarOnboardingWindows() {
  flow_.onChange(nullptr);
  if (!qApp) return;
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
  window_ = new NimbarAuxiliaryWindow;
  window_->setObjectName("nimbar-onboarding-window");
  window_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window);
  window_->setAttribute(Qt::WA_TranslucentBackground);
  auto* box = new QVBoxLayout(window_);
  box->setContentsMargins(0, 0, 0, 0);
  view_ = new NimbarOnboardingView(flow_);
  box->addWidget(view_);
  flow_.onChange([this] {
    if (view_) view_->rebuild();
  });
  // Coming back to the application re-checks access; a screen change
  // places the card again.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window_, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) flow_.applicationBecameActive();
  });
  QObject::connect(qApp, &QGuiApplication::screenAdded, window_, [this] { relayout(); });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, window_, [this] { relayout(); });
}

void NimbarOnboardingWindows::teardownWindows() {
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

QRect NimbarOnboardingWindows::placement(const QRect& screen, int step, int cardHeight, double panelBottom) {
  if (step == 0) return screen;
  const int width = NimbarOnboardingView::stepWidth(step);
  const int height = cardHeight + 2 * cardMargin;
  const int below = std::max(0, int(std::ceil(panelBottom)) - screen.top());
  const int top = screen.top() + below + panelGap - cardMargin;
  return {screen.left() + (screen.width() - width) / 2, top, width, height};
}

void NimbarOnboardingWindows::layout(bool) {
  if (!window_ || !view_) return;
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
  const int step = static_cast<int>(flow_.step());
  view_->adjustSize();
  const int cardHeight = std::max(0, view_->sizeHint().height() - 2 * cardMargin);
  window_->setGeometry(placement(area, step, cardHeight, realNimbarBottom()));
  frontWindow();
}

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

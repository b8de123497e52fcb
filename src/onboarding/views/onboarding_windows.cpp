#include "onboarding/views/onboarding_windows.h"

#include "core/language.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_access_views.h"
#include "onboarding/views/onboarding_backdrop.h"
#include "onboarding/views/onboarding_colors.h"
#include "onboarding/views/onboarding_demo.h"
#include "onboarding/views/onboarding_motion.h"
#include "onboarding/views/onboarding_window.h"
#include "onboarding/views/onboarding_view.h"
#include "model/scheduler.h"
#include "platform/panel_window_hints.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "panel/onboarding_hooks.h"
#include "sound/nimbar_audio.h"
#include "panel/nimbar_panel_window.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nimbar {

namespace {

// Room between the panel above and the card.
constexpr double panelGap = 16;
constexpr double demoGap = 28;
constexpr int cardMargin = 32;
constexpr double cardRadius = 16;
// The opening tune plays at half the full level, dimmed while the
// application is in the background.
constexpr double fullLevel = 0.5;
constexpr double dimmedLevel = 0.12;
// Seconds of the motions.
constexpr double slideSeconds = 0.28;
constexpr double backdropInSeconds = 0.4;
constexpr double backdropOutSeconds = 0.3;
constexpr double nimbarFadeSeconds = 0.2;
constexpr double dimSeconds = 0.35;
constexpr double undimSeconds = 0.6;
constexpr double musicOutSeconds = 0.8;
constexpr double musicStopSeconds = 0.85;

QRect between(const QRect& from, const QRect& to, double u) {
  const auto mix = [u](int a, int b) { return int(std::lround(a + (b - a) * u)); };
  return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
          mix(from.height(), to.height())};
}

}  // namespace

NimbarOnboardingWindows::NimbarOnboardingWindows(NimbarOnboarding& flow) : flow_(flow) {
  reducesMotion = nimbarOnboardingReducesMotion;
  NimbarScheduler& clock = flow_.clock();
  musicFade_ = std::make_unique<NimbarTween>(clock, [this](double level) {
    if (music_) music_->setLevel(level);
  });
  backdropFade_ = std::make_unique<NimbarTween>(clock, [this](double opacity) {
    if (backdrop_) backdrop_->setWindowOpacity(opacity);
  });
  panelFade_ = std::make_unique<NimbarTween>(
      clock,
      [](double opacity) {
        if (NimbarController* controller = nimbarInstalledController()) controller->panel().setWindowOpacity(opacity);
      },
      1);
  slide_ = std::make_unique<NimbarTween>(clock, [this](double u) { setFrame(between(slideFrom_, slideTo_, u)); }, 1);
  // Quitting mid-tour ends the demo while the application is still whole,
  // not among the exit handlers after it is gone.
  if (qApp) quitting_ = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] { release(); });
}

NimbarOnboardingWindows::~NimbarOnboardingWindows() {
  QObject::disconnect(quitting_);
  flow_.onChange(nullptr);
  if (qApp) release();
}

void NimbarOnboardingWindows::release() {
  demo_.reset();
  delete window_.data();
  delete backdrop_.data();
}

QWidget* NimbarOnboardingWindows::window() const { return window_.data(); }

NimbarOnboardingBackdrop* NimbarOnboardingWindows::backdrop() const { return backdrop_.data(); }

bool NimbarOnboardingWindows::windowVisible() { return window_ && window_->isVisible(); }

void NimbarOnboardingWindows::frontWindow() {
  if (!window_) return;
  orderFront();
  window_->activateWindow();
  // Bypassing the window manager, it takes the keyboard itself.
  if (nimbarOnXwayland()) nimbarFocusUnmanaged(window_->windowHandle());
  stackWindows();
  if (view_) view_->setFocus();
}

// Shown on top of the tour's windows, leaving the keyboard where it is.
void NimbarOnboardingWindows::orderFront() {
  window_->show();
  window_->raise();
  stackWindows();
}

// The backdrop lowest, the demo panel over it, the card on top (the real
// panel, kept on top by its own means, stays under the card).
void NimbarOnboardingWindows::stackWindows() {
  std::vector<QWindow*> order;
  for (QWidget* w : {static_cast<QWidget*>(backdrop_.data()), demo_ ? demo_->panel() : nullptr,
                     static_cast<QWidget*>(window_.data())})
    if (w && w->isVisible()) order.push_back(w->windowHandle());
  nimbarStackWindows(order);
}

void NimbarOnboardingWindows::activate() { frontWindow(); }

void NimbarOnboardingWindows::buildWindow() {
  delete window_.data();
  auto* window = new NimbarOnboardingWindow;
  window_ = window;
  window_->setObjectName("nimbar-onboarding-window");
  window_->setWindowTitle(QString::fromStdString(L("Zarn Nimbar 首次使用", "Meet Zarn Nimbar")));
  window_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window |
                          nimbarSelfPlacedWindowHint());
  dressWindow(*window);
  // Placement alone sizes the window: a new card does not stretch it at
  // once, it slides to its new size.
  view_ = new NimbarOnboardingView(flow_, window_);
  // Whoever resizes the window (placement, a slide), its shape and the view
  // follow.
  window->resized = [this](QSize size) {
    shapeWindow(static_cast<int>(flow_.step()), size);
    fitView(size);
  };
  flow_.onChange([this] {
    if (view_) view_->rebuild();
  });
  // On every desktop, above the others, the panel too.
  window_->winId();
  nimbarMarkFloatingWindow(window_->windowHandle());
  nimbarStackAbovePanel(window_->windowHandle());
  nimbarShowPromptlyOnWeston(window_->windowHandle());
  // Coming back to the application re-checks access; a screen that comes,
  // goes, or changes its size or place puts the card and the backdrop in
  // their places again at once.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window_, [this](Qt::ApplicationState state) {
    applicationActivated(state == Qt::ApplicationActive);
  });
  QObject::connect(qApp, &QGuiApplication::screenAdded, window_, [this](QScreen* screen) {
    watchScreen(screen);
    screensChanged();
  });
  // The screen is still being taken down: the others are read on the next turn.
  QObject::connect(qApp, &QGuiApplication::screenRemoved, window_,
                   [this] { QTimer::singleShot(0, &alive_, [this] { screensChanged(); }); });
  for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
}

void NimbarOnboardingWindows::watchScreen(QScreen* screen) {
  QObject::connect(screen, &QScreen::geometryChanged, window_, [this] { screensChanged(); });
  QObject::connect(screen, &QScreen::availableGeometryChanged, window_, [this] { screensChanged(); });
}

void NimbarOnboardingWindows::screensChanged() {
  if (!window_) return;
  layout(false);
  if (backdrop_ && backdrop_->isVisible()) backdrop_->setGeometry(screenFrame());
}

void NimbarOnboardingWindows::applicationActivated(bool active) {
  if (!window_) return;
  fadeMusic(active ? fullLevel : dimmedLevel, active ? undimSeconds : dimSeconds);
  if (active) flow_.applicationBecameActive();
}

void NimbarOnboardingWindows::teardownWindows() {
  demo_.reset();
  flow_.onChange(nullptr);
  view_ = nullptr;
  if (window_) {
    // It goes on a later turn, maybe after this object: what the application
    // tells it must not reach this object meanwhile.
    QObject::disconnect(qApp, nullptr, window_, nullptr);
    for (QScreen* screen : QGuiApplication::screens()) QObject::disconnect(screen, nullptr, window_, nullptr);
    window_->hide();
    window_->deleteLater();
  }
  window_ = nullptr;
  if (backdrop_) {
    backdrop_->hide();
    backdrop_->deleteLater();
  }
  backdrop_ = nullptr;
  backdropFade_->jump(0);
  slide_->jump(1);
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

QRect NimbarOnboardingWindows::screenFrame() {
  QScreen* screen = flowScreen();
  return screen ? screen->geometry() : QRect();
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

// The panel fades; hidden, it is unmapped once its fade has ended (without
// a compositor the fade does not show, and unmapped it takes no clicks).
// Shown again, it is mapped first and then fades in.
void NimbarOnboardingWindows::showRealNimbar(bool shown) {
  if (!nimbarInstalledController() || nimbarHidden_ == !shown) return;
  nimbarHidden_ = !shown;
  const double seconds = reducesMotion() ? 0 : nimbarFadeSeconds;
  if (shown) {
    PanelOnboardingHost::showRealNimbar(true);
    panelFade_->animate(1, seconds);
    return;
  }
  setNimbarOnboardingHidesNimbar(true);
  collapsePanel();
  panelFade_->animate(0, seconds, NimbarTweenCurve::linear, [this] {
    if (nimbarHidden_) PanelOnboardingHost::showRealNimbar(false);
  });
}

double NimbarOnboardingWindows::nimbarOpacity() const { return panelFade_->value(); }

double NimbarOnboardingWindows::backdropOpacity() const { return backdrop_ ? backdropFade_->value() : 0; }

void NimbarOnboardingWindows::layout(bool animated) {
  if (!window_ || !view_) return;
  QScreen* screen = flowScreen();
  if (!screen) return;
  const int step = static_cast<int>(flow_.step());
  // The card's height at the step's width (wrapped texts grow downwards).
  const int width = NimbarOnboardingView::stepWidth(step);
  const int fitting = view_->hasHeightForWidth() ? view_->heightForWidth(width) : view_->sizeHint().height();
  const int cardHeight = std::max(0, fitting - 2 * cardMargin);
  const double bottom = step == static_cast<int>(NimbarOnboardingStep::demo) ? demoHeight() : realNimbarBottom();
  const QRect frame = placement(screen->geometry(), step, cardHeight, bottom);
  fitView(window_->size());
  if (animated && step != 0 && window_->isVisible() && !reducesMotion()) {
    slideTo(frame);
  } else {
    slideFrom_ = slideTo_ = frame;
    slide_->jump(1);
  }
  // A new place or a new card does not take the keyboard: the first
  // session's card arrives while the user types in the terminal.
  orderFront();
  if (view_ && window_->isActiveWindow()) view_->setFocus();
}

// From where the window stands now, also halfway through another slide.
void NimbarOnboardingWindows::slideTo(const QRect& frame) {
  if (slide_->moving() ? frame == slideTo_ : frame == window_->geometry()) return;
  slideFrom_ = window_->geometry();
  slideTo_ = frame;
  slide_->jump(0);
  slide_->animate(1, slideSeconds, NimbarTweenCurve::easeInOut);
}

void NimbarOnboardingWindows::setFrame(const QRect& frame) {
  if (!window_) return;
  window_->setGeometry(frame);
  shapeWindow(static_cast<int>(flow_.step()), frame.size());
}

// A compositor blends the clear window over what lies behind. Without one
// on X11 a clear pixel shows black, so the window is opaque in the card's
// colour (its rounded edge blends into the card, not into black), cut to the
// card's outline, and on the welcome step it paints the sky itself.
void NimbarOnboardingWindows::dressWindow(QWidget& window) {
  if (QGuiApplication::platformName() != "xcb" || nimbarCompositing()) {
    window.setAttribute(Qt::WA_TranslucentBackground);
    return;
  }
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, onboardingCardFill());
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  sky_ = new NimbarOnboardingBackdrop(&window);
  sky_->setObjectName("nimbar-onboarding-sky");
  sky_->hide();
}

// The view fills the window, and is never shorter than its card: while the
// window slides to a taller card, the card's foot lies past the window's
// edge for a moment instead of its texts being squeezed.
void NimbarOnboardingWindows::fitView(QSize size) {
  if (!view_) return;
  const int card = view_->hasHeightForWidth() ? view_->heightForWidth(size.width()) : 0;
  view_->setGeometry(0, 0, size.width(), std::max(size.height(), card));
}

void NimbarOnboardingWindows::shapeWindow(int step, QSize size) {
  if (!window_) return;
  if (sky_) {
    sky_->setVisible(step == 0);
    sky_->setGeometry(QRect(QPoint(0, 0), size));
    sky_->setReduceMotion(reducesMotion());
    sky_->lower();
  }
  if (step == 0 || nimbarCompositing()) {
    window_->clearMask();
    return;
  }
  const QRect card = QRect(QPoint(0, 0), size).adjusted(cardMargin, cardMargin, -cardMargin, -cardMargin);
  if (card.isEmpty()) return;  // an empty mask would show the whole window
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
  stackWindows();
}

void NimbarOnboardingWindows::presentScene(int scene) {
  if (demo_) demo_->present(scene);
}

void NimbarOnboardingWindows::closeDemo() { demo_.reset(); }

// Sound plays without a panel, or while its preferences have it on.
bool NimbarOnboardingWindows::soundAllowed() const {
  NimbarController* controller = nimbarInstalledController();
  if (!controller) return true;
  const auto& pref = controller->nimbarModel().pref.get();
  return pref.sound && pref.volume > 0;
}

NimbarAudio* NimbarOnboardingWindows::audio() {
  if (!soundAllowed()) return nullptr;
  if (NimbarController* controller = nimbarInstalledController()) return &controller->audio();
  if (!ownAudio_) ownAudio_ = std::make_unique<NimbarAudio>();
  return ownAudio_.get();
}

// The tune plays once a tour: its player stays until the tour stops it.
void NimbarOnboardingWindows::playOpening() {
  if (openingPlayed_ || !soundAllowed()) return;
  openingPlayed_ = true;
  music_ = std::make_shared<NimbarAudio>(openingOutput ? openingOutput() : nullptr);
  musicFade_->jump(fullLevel);
  music_->playJingle(100);
}

void NimbarOnboardingWindows::stopOpening() {
  if (!openingPlayed_) return;
  openingPlayed_ = false;
  musicFade_->animate(0, musicOutSeconds);
  flow_.clock().after(musicStopSeconds, [player = music_] { player->stop(); });
}

void NimbarOnboardingWindows::fadeMusic(double level, double seconds) {
  if (openingPlayed_) musicFade_->animate(level, seconds);
}

double NimbarOnboardingWindows::openingLevel() const { return openingPlayed_ ? musicFade_->value() : 0; }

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
  QTimer::singleShot(0, &alive_, [this] {
    relayoutPlanned_ = false;
    layout(true);
  });
}

// Built on first need, it starts clear; unwanted, it fades out and is
// ordered out, still built for the next time.
void NimbarOnboardingWindows::buildBackdrop() {
  backdrop_ = new NimbarOnboardingBackdrop;
  backdrop_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                            nimbarSelfPlacedWindowHint());
  backdrop_->winId();
  nimbarShowPromptlyOnWeston(backdrop_->windowHandle());
  backdropFade_->jump(0);
}

void NimbarOnboardingWindows::updateBackdrop(bool animated) {
  const bool still = reducesMotion();
  if (!flow_.backdropWanted()) {
    if (!backdrop_) return;
    backdropFade_->animate(0, still ? 0 : backdropOutSeconds, NimbarTweenCurve::linear, [this] {
      if (backdrop_ && !flow_.backdropWanted()) backdrop_->hide();
    });
    return;
  }
  if (!backdrop_) buildBackdrop();
  backdrop_->setGeometry(screenFrame());
  backdrop_->setReduceMotion(still);
  backdrop_->setWelcome(flow_.step() == NimbarOnboardingStep::welcome);
  backdrop_->show();
  backdrop_->raise();
  if (window_) window_->raise();
  stackWindows();
  backdropFade_->animate(1, animated && !still ? backdropInSeconds : 0);
}

void nimbarUseOnboardingWindows() {
  static NimbarOnboardingWindows windows(NimbarOnboarding::shared());
  NimbarOnboarding::shared().setHost(windows);

}

}  // namespace nimbar

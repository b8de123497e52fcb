/*
 * Shows a small guide next to the system's settings window and follows that window until the
 * permission is granted, the user dismisses the guide or the settings close. openPermissionGuide()
 * ends the guide on screen and creates the next; from then on a repeating tick reads status and
 * windows from the sources and moves the surface. Two slots hold the state: one points to the
 * guide now showing, the other owns the latest guide, even a finished one. finish() therefore
 * never deletes the object and may be called from its own callbacks.
 */
#include "onboarding/permissions/permission_guide.h"

#include "core/language.h"
#include "model/scheduler.h"
#include "onboarding/permissions/permissions.h"

#include <QRectF>

#include <algorithm>

namespace nimbar {

namespace {

PermissionGuide*& currentSlot() {
  static PermissionGuide* guide = nullptr;
  return guide;
}

// The guide that ended by a newer one is kept until the newer replaces it.
std::unique_ptr<PermissionGuide>& ownedSlot() {
  static std::unique_ptr<PermissionGuide> owned;
  return owned;
}

}  // namespace

PermissionGuide::PermissionGuide(PermissionKind kind, PermissionGuideTexts texts, bool returnsToApp,
                                 PermissionGuideSources sources, std::unique_ptr<PermissionGuideSurface> surface,
                                 NimbarScheduler& clock)
    : kind_(kind),
      texts_(std::move(texts)),
      returnsToApp_(returnsToApp),
      sources_(std::move(sources)),
      surface_(std::move(surface)),
      clock_(clock) {
  currentSlot() = this;
  // Without a settings window yet, this first placement falls back to the middle of the main
  // screen.
  place(sources_.settingsWindows ? sources_.settingsWindows().visible : std::nullopt);
  scheduleTick();
}

PermissionGuide::~PermissionGuide() {
  if (timer_) timer_->cancel();
  // A newer guide may already hold the slot and must keep it.
  if (currentSlot() == this) currentSlot() = nullptr;
}

PermissionGuide* PermissionGuide::current() { return currentSlot(); }

QRect PermissionGuide::frame(const QRect& below) {
  const int w = std::min(below.width() - 2 * inset, width);
  // Sits below the window, its right edge `inset` inside the window's. The sum x() + width() is
  // used since QRect::right() is one less: for x 100 and width 800 it gives 899, not 900.
  return {below.x() + below.width() - inset - w, below.y() + below.height() + inset, w, height};
}

void PermissionGuide::scheduleTick() {
  std::weak_ptr<bool> alive = alive_;
  timer_ = clock_.after(tickSeconds, [this, alive] {
    if (alive.expired() || finished_) return;
    // The next tick is planned before this one runs, so that finish() or succeed() inside tick()
    // can cancel it. The other way round, an ended guide would get a new timer.
    scheduleTick();
    tick();
  });
}

void PermissionGuide::place(const std::optional<QRect>& window) {
  QRect target;
  if (window) {
    target = frame(*window);
  } else {
    // The centre is only a first position; once placed, the guide stays put when the window goes
    // away.
    if (placed_) return;
    const auto screen = sources_.mainScreen ? sources_.mainScreen() : std::nullopt;
    if (!screen) return;
    const QRectF area(*screen);
    target = QRectF(area.center().x() - width / 2.0, area.center().y() - height / 2.0, width, height).toAlignedRect();
  }
  // An unchanged target is not sent to the surface again on each tick.
  if (placed_ == target) return;
  placed_ = target;
  if (surface_) surface_->place(target);
}

void PermissionGuide::tick() {
  if (finished_) return;
  // Checked before the windows, so a grant counts even if the settings were closed right after it.
  if (sources_.status && sources_.status(kind_) == permissionGranted) return succeed();
  const auto windows = sources_.settingsWindows ? sources_.settingsWindows() : PermissionSettingsWindows{};
  if (!windows.visible) {
    // Until the settings have been seen once, the guide waits without a limit, as they may still
    // be opening.
    if (!seenSettings_) return;
    if (surface_) surface_->hide();
    if (windows.exists) {
      // A window that exists but is not visible hides the guide without ending it; only misses in
      // a row count towards missedTicksToEnd.
      missedTicks_ = 0;
    } else if (++missedTicks_ >= missedTicksToEnd) {
      finish(true);
    }
    return;
  }
  seenSettings_ = true;
  missedTicks_ = 0;
  place(windows.visible);
  if (!windows.followed && surface_) surface_->orderAboveSettings();
}

void PermissionGuide::succeed() {
  if (timer_) timer_->cancel();
  // Ends the polling, but finished_ stays false until the pause below is over, so dismiss() still
  // works while the granted text shows.
  timer_.reset();
  if (surface_) surface_->showGranted();
  std::weak_ptr<bool> alive = alive_;
  clock_.after(0.9, [this, alive] {
    // A guide that was dismissed or replaced during the pause may still exist, so the token alone
    // is not enough; it must also still be the current one.
    if (alive.expired() || current() != this) return;
    finish(true);
    if (returnsToApp_ && sources_.activateApplication) sources_.activateApplication();
  });
}

void PermissionGuide::dismiss() {
  if (finished_) return;
  finish(true);
  if (returnsToApp_ && sources_.activateApplication) sources_.activateApplication();
}

void PermissionGuide::dropped() {
  // Unlike dismiss(), this never brings the application forward.
  if (current() == this) finish(true);
}

void PermissionGuide::finish(bool report) {
  if (finished_) return;
  // Set before the surface closes, so a close that leads back here returns at once and the report
  // goes out only once.
  finished_ = true;
  if (timer_) timer_->cancel();
  timer_.reset();
  if (surface_) surface_->close();
  if (currentSlot() == this) currentSlot() = nullptr;
  if (report) permissionReport(kind_, sources_.status ? sources_.status(kind_) : permissionUnknown);
}

bool openPermissionGuide(const std::string& name, const PermissionGuideTexts& texts, bool returnsToApp,
                         const PermissionGuideDesktop& desktop, const PermissionGuideSurfaceMaker& makeSurface,
                         NimbarScheduler& clock) {
  const auto kind = permissionKindFrom(name);
  // Unknown names and kinds without a settings page return before the guide on screen is touched.
  if (!kind) return false;
  const auto page = permissionSettingsPage(*kind);
  if (!page) return false;
  if (PermissionGuide* shown = PermissionGuide::current()) shown->finish(true);
  PermissionGuideSources sources = desktop ? desktop(*page) : PermissionGuideSources{};
  if (sources.open) sources.open(*page);
  // True only if a status source exists and answers permissionUnknown, so that the surface is told
  // when there is no grant to wait for.
  const bool done = sources.status && sources.status(*kind) == permissionUnknown;
  auto surface = makeSurface ? makeSurface(*kind, texts, done) : nullptr;
  // The new guide is built and takes the current slot before the assignment destroys the old one;
  // the check in the destructor keeps the old one from clearing that slot.
  ownedSlot() = std::make_unique<PermissionGuide>(*kind, texts, returnsToApp, std::move(sources), std::move(surface),
                                                  clock);
  return true;
}

namespace {

PermissionGuideDesktop& desktopSlot() {
  static PermissionGuideDesktop desktop;
  return desktop;
}

PermissionGuideSurfaceMaker& surfacesSlot() {
  static PermissionGuideSurfaceMaker surfaces;
  return surfaces;
}

}  // namespace

// Until this is called, guides open with neither sources nor a surface.
void setPermissionGuideDesktop(PermissionGuideDesktop desktop, PermissionGuideSurfaceMaker surfaces) {
  desktopSlot() = std::move(desktop);
  surfacesSlot() = std::move(surfaces);
}

const PermissionGuideDesktop& permissionGuideDesktop() { return desktopSlot(); }
const PermissionGuideSurfaceMaker& permissionGuideSurfaces() { return surfacesSlot(); }

bool nimbarPermissionGuide(const std::string& kind) {
  // Passes false for returnsToApp, so ending the guide does not activate the application.
  return openPermissionGuide(kind, nimbarPermissionGuideTexts(kind), false, permissionGuideDesktop(),
                             permissionGuideSurfaces(), NimbarScheduler::system());
}

PermissionGuideTexts nimbarPermissionGuideTexts(const std::string& kind) {
  const std::string app = nativePermissionAppName();
  // Any kind other than "accessibility" gets the screen recording words.
  const std::string perm = kind == "accessibility" ? L("辅助功能", "Accessibility") : L("屏幕录制", "Screen Recording");
  PermissionGuideTexts texts;
  texts.title = L("把 " + app + " 拖到上方的列表，以允许「" + perm + "」", "Drag " + app + " to the list above to allow " + perm);
  texts.hint = L("也可以点列表下方的 + 选择 " + app + "；已经在列表里的话，打开右侧的开关。",
                 "Or click + below the list and choose " + app + ". If it is already listed, turn on its switch.");
  texts.appName = app;
  texts.permission = perm;
  texts.done = L("完成", "Done");
  texts.granted = L("已允许「" + perm + "」", perm + " allowed");
  texts.close = L("返回", "Back");
  return texts;
}

// Returns byte offset and length pairs: "Drag App to App" with the name "App" gives (5, 3) and
// (12, 3). They are grouped by name, not sorted by position.
std::vector<std::pair<size_t, size_t>> permissionGuideEmphasis(const std::string& text,
                                                              const PermissionGuideTexts& texts) {
  std::vector<std::pair<size_t, size_t>> out;
  std::vector<std::string> names{texts.appName};
  if (texts.permission) names.push_back(*texts.permission);
  for (const auto& name : names) {
    // An empty name would match at the same place again and again, and the search would never end.
    if (name.empty()) continue;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size()))
      out.emplace_back(at, name.size());
  }
  return out;
}

}  // namespace nimbar

#pragma once

#include "onboarding/permissions/permission_guide_texts.h"
#include "onboarding/permissions/permission_kind.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

class NimbarScheduler;
class NimbarWorkItem;

// The settings window the guide follows, as the window source sees it
// (screen coordinates, y downwards).
struct PermissionSettingsWindows {
  std::optional<QRect> visible;  // the largest of its windows on screen
  bool exists = false;           // it has a window at all (on screen or not)
  bool followed = false;         // the guide lies directly in front of it
};

// What the guide asks of the desktop. Tests put fakes here.
struct PermissionGuideSources {
  std::function<int(PermissionKind)> status;
  std::function<PermissionSettingsWindows()> settingsWindows;
  std::function<std::optional<QRect>()> mainScreen;  // the main screen's usable area
  // Opens the kind's settings page.
  std::function<void(const PermissionSettingsPage& page)> open;
  std::function<void()> activateApplication;
};

// The guide's window: told where to stand, when to hide, to stand in front
// of the settings window, to show the granted line, and to close.
class PermissionGuideSurface {
 public:
  virtual ~PermissionGuideSurface() = default;
  virtual void place(const QRect& frame) = 0;
  virtual void hide() = 0;
  virtual void orderAboveSettings() = 0;
  virtual void showGranted() = 0;
  virtual void close() = 0;
};

// Builds the surface of a new guide.
using PermissionGuideSurfaceMaker =
    std::function<std::unique_ptr<PermissionGuideSurface>(PermissionKind, const PermissionGuideTexts&, bool doneButton)>;
// The sources of a guide for the page it follows.
using PermissionGuideDesktop = std::function<PermissionGuideSources(const PermissionSettingsPage& page)>;

// The floating guide beside the settings page that grants a permission. It
// watches the permission and the settings window every 0.15 s: it follows
// the window, hides while the window is not on screen, shows the granted
// line for 0.9 s and ends when the permission is granted, when a button is
// pressed, when the tile is dropped, or 13 ticks after the settings window
// went away; each end is reported. One guide at a time. Main thread only.
class PermissionGuide {
 public:
  static constexpr int width = 537;
  static constexpr int height = 112;
  static constexpr int inset = 10;
  static constexpr double tickSeconds = 0.15;
  static constexpr int missedTicksToEnd = 13;

  PermissionGuide(PermissionKind kind, PermissionGuideTexts texts, bool returnsToApp, PermissionGuideSources sources,
                  std::unique_ptr<PermissionGuideSurface> surface, NimbarScheduler& clock);
  ~PermissionGuide();
  PermissionGuide(const PermissionGuide&) = delete;
  PermissionGuide& operator=(const PermissionGuide&) = delete;

  // The guide on screen, if any.
  static PermissionGuide* current();
  // The frame under a settings window: 10 below it, its right edge 10 in.
  static QRect frame(const QRect& below);

  void tick();
  // The back and Done buttons.
  void dismiss();
  void confirm() { dismiss(); }
  // The tile was dropped on the settings list.
  void dropped();
  void finish(bool report);

  PermissionKind kind() const { return kind_; }
  bool finished() const { return finished_; }
  bool seenSettings() const { return seenSettings_; }
  int missedTicks() const { return missedTicks_; }
  std::optional<QRect> placed() const { return placed_; }

 private:
  void place(const std::optional<QRect>& window);
  void succeed();
  void scheduleTick();

  PermissionKind kind_;
  PermissionGuideTexts texts_;
  bool returnsToApp_;
  PermissionGuideSources sources_;
  std::unique_ptr<PermissionGuideSurface> surface_;
  NimbarScheduler& clock_;
  std::shared_ptr<NimbarWorkItem> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool seenSettings_ = false;
  int missedTicks_ = 0;
  std::optional<QRect> placed_;
  bool finished_ = false;
};

// Opens the kind's settings page and a new guide (ending the one on
// screen); false, with nothing opened, for a name that is no kind or a kind
// without a settings page on this desktop (permissionSettingsPage).
bool openPermissionGuide(const std::string& kind, const PermissionGuideTexts& texts, bool returnsToApp,
                         const PermissionGuideDesktop& desktop, const PermissionGuideSurfaceMaker& makeSurface,
                         NimbarScheduler& clock);

// The desktop and the windows of the guides the C entry opens (the views
// give theirs; none: a guide watches and shows nothing).
void setPermissionGuideDesktop(PermissionGuideDesktop desktop, PermissionGuideSurfaceMaker surfaces);
const PermissionGuideDesktop& permissionGuideDesktop();
const PermissionGuideSurfaceMaker& permissionGuideSurfaces();

// The application's own entry (the menu-bar icons, the journal's screen
// capture): its own texts, the desktop and windows set above, and no return
// to the application at the end; false as openPermissionGuide.
bool nimbarPermissionGuide(const std::string& kind);

// The application's own texts for the guide of "accessibility" or
// "screen-recording", in the interface language.
PermissionGuideTexts nimbarPermissionGuideTexts(const std::string& kind);

// The parts of `text` shown emphasised: every occurrence of the app name
// and of the permission's name, as (start, length) in bytes.
std::vector<std::pair<size_t, size_t>> permissionGuideEmphasis(const std::string& text,
                                                              const PermissionGuideTexts& texts);

}  // namespace nimbar

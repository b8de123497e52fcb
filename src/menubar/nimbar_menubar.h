#pragma once

#include "menubar/menubar_records.h"
#include "platform/menubar_desk.h"
#include "platform/status_items.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

class PictureReads;

// Repeats `tick` every `seconds` (or runs `work` once after them) on the
// main thread until the returned function is called.
using NimbarMenuBarTimer = std::function<std::function<void()>(double seconds, std::function<void()> work)>;

// The options' defaults: Qt timers, the queue "zarn.nimbar.menubar.move"
// and the main queue.
NimbarMenuBarTimer nimbarMenuBarQtTimer(bool repeating);
void nimbarMenuBarMoveQueue(std::function<void()> work);
void nimbarMenuBarToMain(std::function<void()> work);

struct NimbarMenuBarOptions {
  std::unique_ptr<StatusItems> items;  // none: no status icon service at all
  std::unique_ptr<MenuBarDesk> desk;   // none: icons cannot be moved
  NimbarMenuBarTimer repeat = nimbarMenuBarQtTimer(true);
  NimbarMenuBarTimer after = nimbarMenuBarQtTimer(false);
  std::function<double()> uptime;      // seconds; none: the steady clock
  // The permissions as a scan finds them; none: granted (Linux asks none).
  std::function<bool()> accessibility;
  std::function<bool()> screenRecording;
  // Runs the blocking move procedure and brings its end back.
  std::function<void(std::function<void()>)> moveQueue = nimbarMenuBarMoveQueue;
  std::function<void(std::function<void()>)> toMain = nimbarMenuBarToMain;
};

// The menu-bar icon manager: the desktop's status icons, the permission
// state, the panel's icon drag and the move under way. Main thread only;
// every change of what the panel shows emits changed().
class NimbarMenuBar : public QObject {
  Q_OBJECT
 public:
  explicit NimbarMenuBar(NimbarMenuBarOptions options, QObject* parent = nullptr);
  ~NimbarMenuBar() override;

  // Published state.
  const std::vector<NimbarMenuBarItem>& items() const { return items_; }
  bool accessibility() const { return accessibility_; }
  bool screenRecording() const { return screenRecording_; }
  bool lightGlyphs() const { return lightGlyphs_; }
  bool loaded() const { return loaded_; }
  // A status icon service (a watcher) answered the last scan.
  bool serviceAvailable() const { return serviceAvailable_; }
  const std::optional<NimbarMenuBarDrag>& drag() const { return drag_; }
  void setDrag(std::optional<NimbarMenuBarDrag> drag);
  const std::optional<uint32_t>& moving() const { return moving_; }
  const std::optional<std::string>& notice() const { return notice_; }

  // The panel's icon frames by item id (written by the panel only).
  std::map<uint32_t, QRectF> iconFrames;

  // Scanning every 2 s while at least one shown panel asked for it.
  void start();
  void stop();
  int users() const { return users_; }
  bool scanning() const { return scanning_; }
  void scan();

  // A drag or a move is under way.
  bool busy() const { return drag_.has_value() || moving_.has_value(); }
  // Opens the item's action or menu at `at` (the icon's bottom-left corner
  // on screen); false when the item is not known.
  bool press(const NimbarMenuBarItem& item, QPoint at);
  // The panel's icon frames to hit and drop onto: hidden ones first.
  NimbarMenuBarFrames dropFrames() const;
  // True where icons can be moved in the desktop's bar.
  bool movesItems() const;
  // Starts moving the item beside the drop's target; returns at once.
  void move(uint32_t item, NimbarMenuBarDrop drop);
  void requestAccessibility();
  void requestScreenRecording();

  // Filled by the views: shows an item's menu at a point and reports the
  // chosen entry's id; opens the permission guide of a kind.
  std::function<void(const StatusMenuEntry& menu, QPoint at, std::function<void(int id)> chosen)> showMenu;
  std::function<void(const std::string& kind)> permissionGuide;

  // How many entries' properties were asked for so far (tests, benches).
  int reads() const { return reads_; }

 signals:
  void changed();

 private:
  struct Entry;
  struct MoveResult;
  void readEntries(std::vector<std::string> entries);
  void finishScan(bool service);
  NimbarMenuBarImage pictureOf(const std::optional<StatusItemProperties>& answer);
  void openMenu(const std::string& entry, const std::string& path, QPoint at);
  void show(const std::string& text);
  void finishMove(const MoveResult& result);
  double now() const;

  NimbarMenuBarOptions options_;
  std::vector<NimbarMenuBarItem> items_;
  bool accessibility_ = true;
  bool screenRecording_ = true;
  bool lightGlyphs_ = true;
  bool loaded_ = false;
  bool serviceAvailable_ = false;
  std::optional<NimbarMenuBarDrag> drag_;
  std::optional<uint32_t> moving_;
  std::optional<std::string> notice_;
  std::function<void()> noticeWork_;
  double hiddenShift_ = 0;

  int users_ = 0;
  std::function<void()> timer_;
  bool scanning_ = false;
  std::vector<std::string> order_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
  std::set<std::string> dirty_;
  std::map<std::string, NimbarMenuBarImage> pictures_;
  std::unique_ptr<PictureReads> iconReads_;  // icon files the items name, read off the main thread
  double swept_ = -1e300;
  uint32_t nextId_ = 1;
  int reads_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The application's manager over the session bus, made on first use.
NimbarMenuBar& nimbarMenuBar();

}  // namespace nimbar

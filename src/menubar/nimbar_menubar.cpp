/*
 * Keeps the list of status items up to date by polling and carries out presses, menus and moves on
 * them. A scan asks for the registered entries, reads the properties that may have changed and
 * ends in finishScan, which rebuilds the items and emits one change signal if anything differs.
 * The scanning_ and moving_ members keep scans from overlapping each other or a move. Answers
 * arrive through callbacks, which test alive_ before they touch the object. A move runs on its own
 * queue and comes back through toMain to finishMove, which scans again.
 */
#include "menubar/nimbar_menubar.h"

#include "core/background.h"
#include "core/gui/picture_file.h"
#include "core/language.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "menubar/menubar_move.h"
#include "menubar/menubar_status.h"

#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include <chrono>

namespace nimbar {

namespace {

constexpr double kScanSeconds = 2.0;
constexpr double kSweepSeconds = 30.0;
constexpr double kNoticeSeconds = 6.0;
constexpr std::size_t kIconReadsAtOnce = 4;
constexpr qsizetype kIconCacheBytes = 4 << 20;

}  // namespace

// One watcher entry: its id for as long as it stays registered, and its
// last answer (none while it never answered).
struct NimbarMenuBar::Entry {
  uint32_t id = 0;
  std::optional<StatusItemProperties> answer;
};

struct NimbarMenuBar::MoveResult {
  NimbarMenuBarMoveOutcome outcome;
};

// The result starts a timer when called and hands back a function that cancels it. Both need the
// thread's Qt event loop to be running.
NimbarMenuBarTimer nimbarMenuBarQtTimer(bool repeating) {
  return [repeating](double seconds, std::function<void()> work) -> std::function<void()> {
    auto* timer = new QTimer;
    timer->setSingleShot(!repeating);
    timer->setInterval(int(seconds * 1000));
    QObject::connect(timer, &QTimer::timeout, [timer, repeating, work = std::move(work)] {
      work();
      // Deletion is deferred because this code still runs inside the timer's own signal.
      if (!repeating) timer->deleteLater();
    });
    timer->start();
    // The guarded pointer turns a cancel into a no-op once a single-shot timer has fired and been
    // deleted.
    QPointer<QTimer> held(timer);
    return [held] {
      if (held) held->deleteLater();
    };
  };
}

void nimbarMenuBarMoveQueue(std::function<void()> work) {
  background::enqueue("zarn.nimbar.menubar.move", std::move(work));
}

void nimbarMenuBarToMain(std::function<void()> work) { onMain(std::move(work)); }

NimbarMenuBar::NimbarMenuBar(NimbarMenuBarOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // An icon file that arrives is shown by the next look at the entries.
  iconReads_ = std::make_unique<PictureReads>(kIconReadsAtOnce, kIconCacheBytes, [this] { scan(); });
  if (options_.items)
    options_.items->setChanged([this](const std::string& entry) { dirty_.insert(entry); });
}

// Clearing the flag first makes answers that arrive later return without touching the object.
NimbarMenuBar::~NimbarMenuBar() {
  *alive_ = false;
  if (timer_) timer_();
  if (noticeWork_) noticeWork_();
}

double NimbarMenuBar::now() const {
  if (options_.uptime) return options_.uptime();
  // A steady clock, so setting the system time neither hurries nor delays the sweep.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void NimbarMenuBar::setDrag(std::optional<NimbarMenuBarDrag> drag) {
  if (drag == drag_) return;
  drag_ = std::move(drag);
  emit changed();
}

void NimbarMenuBar::start() {
  // Users are counted: the first start scans at once and sets the timer, and later ones only raise
  // the count.
  ++users_;
  if (timer_) return;
  scan();
  timer_ = options_.repeat(kScanSeconds, [this] { scan(); });
}

void NimbarMenuBar::stop() {
  const int before = users_;
  // A surplus stop leaves the count at 0, so the next start is still balanced by one stop.
  users_ = std::max(0, users_ - 1);
  if (before <= 1 && timer_) {
    timer_();
    timer_ = nullptr;
  }
}

void NimbarMenuBar::scan() {
  // Every scan let through here has to end in finishScan, which clears scanning_; otherwise all
  // later scans return at this line. During a move the scan is skipped, as finishMove runs one
  // afterwards.
  if (scanning_ || moving_) return;
  scanning_ = true;
  if (!options_.items) return finishScan(false);
  std::weak_ptr<bool> alive = alive_;
  options_.items->registered([this, alive](std::optional<std::vector<std::string>> entries) {
    if (!alive.lock() || !*alive.lock()) return;
    if (!entries) return finishScan(false);
    readEntries(std::move(*entries));
  });
}

// Reads the properties of new entries, of those that said they changed,
// and of all of them every 30 s; the others keep their last answer.
void NimbarMenuBar::readEntries(std::vector<std::string> entries) {
  const bool sweep = now() - swept_ >= kSweepSeconds;
  if (sweep) swept_ = now();
  std::map<std::string, std::unique_ptr<Entry>> kept;
  std::vector<std::string> toRead;
  order_.clear();
  for (const auto& name : entries) {
    // A name listed twice is taken once, so order_ and the kept entries hold the same names.
    if (kept.count(name)) continue;
    order_.push_back(name);
    auto old = entries_.find(name);
    const bool fresh = old == entries_.end();
    // Moving the old entry over keeps its id and last answer. Entries not in the new list are
    // dropped when entries_ is replaced, and one that registers again later gets a new id.
    auto& entry = kept[name] = fresh ? std::make_unique<Entry>() : std::move(old->second);
    if (fresh) entry->id = nextId_++;
    if (fresh || sweep || dirty_.count(name)) toRead.push_back(name);
  }
  entries_ = std::move(kept);
  // Marks are cleared before the reads go out, so a change reported during a read marks the entry
  // again for the next scan.
  for (const auto& name : toRead) dirty_.erase(name);
  // The counter holds the full number before the first request, so even an answer given at once
  // cannot end the scan early. With three reads it is the third answer that calls finishScan.
  auto pending = std::make_shared<size_t>(toRead.size());
  if (toRead.empty()) return finishScan(true);
  std::weak_ptr<bool> alive = alive_;
  for (const auto& name : toRead) {
    ++reads_;
    options_.items->properties(name, [this, alive, name, pending](std::optional<StatusItemProperties> answer) {
      if (!alive.lock() || !*alive.lock()) return;
      // A failed read leaves the last answer in place but still counts down.
      if (answer)
        if (auto it = entries_.find(name); it != entries_.end()) it->second->answer = std::move(answer);
      if (--*pending == 0) finishScan(true);
    });
  }
}

NimbarMenuBarImage NimbarMenuBar::pictureOf(const std::optional<StatusItemProperties>& answer) {
  if (!answer) return nullptr;
  const auto source = statusItemPictureSource(*answer);
  if (source.key.empty()) return nullptr;
  auto& held = pictures_[source.key];
  // Handing out the same shared picture matters: items compare pictures by identity, and a fresh
  // copy would look like a change on each scan.
  if (held) return held;
  QImage image;
  if (statusItemPictureReadsFile(source)) {
    // Another application's file: read off the main thread; the item has
    // no picture until it arrives.
    const auto read = iconReads_->find(source.key, [file = StatusItemPictureSource{source.key, nullptr, source.iconName,
                                                                                   source.themePath}] {
      // A failed read is wrapped as a null image, which tells it apart from a read still under
      // way: the first goes on to the icon theme, the second leaves the item without a picture for
      // now.
      return std::optional(statusItemFilePicture(file));
    });
    if (!read) return nullptr;
    image = read->isNull() ? statusItemThemePicture(source) : *read;
  } else {
    image = statusItemPicture(source);
  }
  // Nothing is stored for a failure, so the next scan tries again.
  if (image.isNull()) return nullptr;
  held = std::make_shared<const QImage>(std::move(image));
  return held;
}

void NimbarMenuBar::finishScan(bool service) {
  scanning_ = false;
  bool announce = false;
  if (!loaded_) loaded_ = announce = true;
  if (serviceAvailable_ != service) {
    serviceAvailable_ = service;
    announce = true;
  }
  for (auto [held, ask] : {std::pair{&accessibility_, &options_.accessibility}, {&screenRecording_, &options_.screenRecording}}) {
    // A permission without a probe counts as granted.
    const bool now = !*ask || (*ask)();
    if (*held != now) *held = now, announce = true;
  }
  std::vector<NimbarMenuBarItem> next;
  std::map<std::string, NimbarMenuBarImage> used;
  std::vector<QImage> pictures;
  if (service) {
    for (const auto& name : order_) {
      const auto& entry = *entries_.at(name);
      auto picture = pictureOf(entry.answer);
      if (picture) {
        // Only pictures used in this scan are collected, and they replace pictures_ below, so
        // icons no longer shown are let go.
        used[statusItemPictureSource(*entry.answer).key] = picture;
        pictures.push_back(*picture);
      }
      next.push_back(statusMenuBarItem(entry.id, entry.answer, std::move(picture)));
    }
  } else {
    // Without the service the entries are forgotten, so they get new ids when it returns.
    order_.clear();
    entries_.clear();
  }
  pictures_ = std::move(used);
  // When no picture votes, the last known glyph tone stays.
  if (const auto light = glyphsAreLight(pictures); light && *light != lightGlyphs_) lightGlyphs_ = *light, announce = true;
  if (next != items_) items_ = std::move(next), announce = true;
  if (announce) emit changed();
}

// True means that a request went out, not that the item acted on it; false means there is no
// service or no entry with this id.
bool NimbarMenuBar::press(const NimbarMenuBarItem& item, QPoint at) {
  if (!options_.items) return false;
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.second->id == item.id; });
  if (found == entries_.end()) return false;
  // The name and menu path are copied because the entry may be gone by the time the answer comes.
  const std::string entry = found->first;
  const std::optional<StatusItemProperties>& answer = found->second->answer;
  const std::string menu = answer ? answer->menu : std::string();
  if (answer && answer->itemIsMenu && statusItemHasMenu(menu)) {
    openMenu(entry, menu, at);
    return true;
  }
  std::weak_ptr<bool> alive = alive_;
  // Only an error leads on to the menu; with any other result the press ends here.
  options_.items->activate(entry, at.x(), at.y(), [this, alive, entry, menu, at](StatusCallResult result) {
    if (!alive.lock() || !*alive.lock() || result != StatusCallResult::error) return;
    logLine(logMenuBar(), "menu bar: " + entry + " refused Activate; opening its menu instead");
    if (statusItemHasMenu(menu))
      openMenu(entry, menu, at);
    else
      options_.items->contextMenu(entry, at.x(), at.y());
  });
  return true;
}

void NimbarMenuBar::openMenu(const std::string& entry, const std::string& path, QPoint at) {
  std::weak_ptr<bool> alive = alive_;
  options_.items->menu(entry, path, [this, alive, entry, path, at](std::optional<StatusMenuEntry> menu) {
    if (!alive.lock() || !*alive.lock()) return;
    if (!menu) {
      logLine(logMenuBar(), "menu bar: " + entry + " gave no menu; asking for its context menu");
      return options_.items->contextMenu(entry, at.x(), at.y());
    }
    if (!showMenu) return;
    // The choice may come long after the menu opened, so alive_ is tested again before the event
    // is sent.
    showMenu(*menu, at, [this, alive, entry, path](int id) {
      if (alive.lock() && *alive.lock()) options_.items->menuEvent(entry, path, id);
    });
  });
}

NimbarMenuBarFrames NimbarMenuBar::dropFrames() const {
  NimbarMenuBarFrames out;
  // Hidden icons come first, then visible ones, each group in list order. Icons without a recorded
  // frame cannot be drop targets and are left out.
  for (bool visible : {false, true})
    for (const auto& item : items_)
      if (item.visible == visible)
        if (auto f = iconFrames.find(item.id); f != iconFrames.end()) out.emplace_back(item.id, f->second);
  return out;
}

bool NimbarMenuBar::movesItems() const { return options_.desk && options_.desk->movesItems(); }

void NimbarMenuBar::move(uint32_t item, NimbarMenuBarDrop drop) {
  if (moving_) return;
  if (!accessibility_) return requestAccessibility();
  if (!movesItems())
    return show(L("这个桌面不让别的程序移动它的菜单栏图标", "This desktop does not let other programs move its menu bar icons"));
  // The request carries copies of all it needs, names included, so the queued work does not read
  // items_.
  NimbarMenuBarMoveRequest request{item, drop, hiddenShift_, {}};
  for (const auto& i : items_) request.names.emplace(i.id, i.name());
  // Set before the work is queued, this turns away a second move and any scan until finishMove
  // resets it.
  moving_ = item;
  emit changed();
  std::weak_ptr<bool> alive = alive_;
  MenuBarDesk* desk = options_.desk.get();
  auto toMain = options_.toMain;
  options_.moveQueue([this, alive, desk, request, toMain] {
    MoveResult result{nimbarMenuBarMoveItem(*desk, request)};
    toMain([this, alive, result] {
      if (alive.lock() && *alive.lock()) finishMove(result);
    });
  });
}

void NimbarMenuBar::finishMove(const MoveResult& result) {
  // This must come before the scan below, which would return at once while a move is marked as
  // running.
  moving_.reset();
  const auto& o = result.outcome;
  // Only a successful move beside a hidden target updates the offset that the next request starts
  // from.
  if (o.placed && o.targetWasHidden) hiddenShift_ = o.offset;
  emit changed();
  if (auto text = nimbarMenuBarMoveNotice(o)) show(*text);
  scan();
}

void NimbarMenuBar::show(const std::string& text) {
  notice_ = text;
  // Cancelling the earlier timer keeps it from clearing the newer text: a notice at 0 s followed
  // by one at 4 s leaves the second up until 10 s.
  if (noticeWork_) noticeWork_();
  std::weak_ptr<bool> alive = alive_;
  noticeWork_ = options_.after(kNoticeSeconds, [this, alive] {
    if (!alive.lock() || !*alive.lock()) return;
    notice_.reset();
    noticeWork_ = nullptr;
    emit changed();
  });
  emit changed();
}

void NimbarMenuBar::requestAccessibility() {
  if (permissionGuide) permissionGuide("accessibility");
}

void NimbarMenuBar::requestScreenRecording() {
  if (permissionGuide) permissionGuide("screen-recording");
}

NimbarMenuBar& nimbarMenuBar() {
  // Built on the first call and held by a plain pointer, so it is not destroyed when the program's
  // statics are.
  static NimbarMenuBar* shared = [] {
    NimbarMenuBarOptions options;
    options.items = makeStatusItems(QDBusConnection::sessionBus());
    options.desk = makeMenuBarDesk();
    return new NimbarMenuBar(std::move(options));
  }();
  return *shared;
}

}  // namespace nimbar

/*
 * Queries and drives status notifier items over D-Bus: it lists them, reads their properties and
 * menus, and sends clicks. Requests go out asynchronously through one helper, and the reply
 * reaches the caller's callback as plain structs. Listing items and reading properties try the KDE
 * name first and the freedesktop one second. A successful property read also records, per entry,
 * which interface answered and which connection owns it. Later calls and change signals rely on
 * those records, so read an entry's properties before counting on its signals.
 */
#include "platform/status_items.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <map>
#include <set>

namespace nimbar {

namespace {

// Applies to each call alone, so a menu request, which makes two calls in a row, can take about
// 2000 ms.
constexpr int kCallLimitMs = 1000;
// Counts entries over the whole tree, not per submenu.
constexpr int kMenuEntries = 1000;
// The root has depth 0; an entry at depth 16 is still kept, but its own children are dropped.
constexpr int kMenuLevels = 16;
const char* kProperties = "org.freedesktop.DBus.Properties";
const char* kKdeItem = "org.kde.StatusNotifierItem";
const char* kFreeItem = "org.freedesktop.StatusNotifierItem";
const char* kMenu = "com.canonical.dbusmenu";
// Each pair is the service name and the interface name, in the order askWatcher tries them.
const char* kWatchers[][2] = {{"org.kde.StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"},
                              {"org.freedesktop.StatusNotifierWatcher", "org.freedesktop.StatusNotifierWatcher"}};

// Any item on the session bus can answer, so a reply is read only after its
// D-Bus signature is the one expected (reading a value of another type
// aborts the reader), and what is kept is capped.
const char* kPixmapsSignature = "a(iiay)";
// Icon name, icon pictures, title, body.
const char* kToolTipSignature = "(sa(iiay)ss)";
const char* kLayoutSignature = "(ia{sv}av)";
constexpr int kTextLimit = 1024;      // characters of a title, tool tip or label
constexpr int kPixmapLimit = 8;       // pictures kept of one icon
constexpr int kPixmapEdgeLimit = 1024;

QString capped(const QString& s) { return s.size() > kTextLimit ? s.left(kTextLimit) : s; }

// A text property: a string, also one an item wrapped in a further variant.
std::string text(const QVariant& value) {
  // Unwraps one level only; a missing property arrives as an invalid variant and ends up as an
  // empty string.
  const QVariant v = value.metaType() == QMetaType::fromType<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
  if (v.metaType().id() != QMetaType::QString) return {};
  return capped(v.toString()).toStdString();
}

// Looks at the element at the current read position, so call it before opening the structure or
// array.
bool hasSignature(const QDBusArgument& arg, const char* signature) { return arg.currentSignature() == signature; }

// A demarshalled argument held by the variant, or none.
std::optional<QDBusArgument> argument(const QVariant& v) {
  // Qt hands over structures and arrays of structures undecoded as QDBusArgument, while simple
  // types arrive already converted.
  if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
  return v.value<QDBusArgument>();
}

// An a(iiay) list; pictures whose bytes do not match their size, or that
// are too large, are left out.
std::vector<StatusItemPixmap> pixmaps(const QDBusArgument& arg) {
  std::vector<StatusItemPixmap> out;
  arg.beginArray();
  // Reads every element, also those it will not keep, so that the read position ends behind the
  // list; readToolTip goes on reading from there.
  while (!arg.atEnd()) {
    StatusItemPixmap p;
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    // Four bytes per pixel: a 22 x 22 picture must bring exactly 1936 bytes. The edges are checked
    // before the product, which therefore stays at or below 4194304.
    const bool sized = p.width > 0 && p.height > 0 && p.width <= kPixmapEdgeLimit && p.height <= kPixmapEdgeLimit &&
                       qsizetype(p.width) * p.height * 4 == p.argb.size();
    if (sized && int(out.size()) < kPixmapLimit) out.push_back(std::move(p));
  }
  arg.endArray();
  return out;
}

std::vector<StatusItemPixmap> pixmaps(const QVariant& v) {
  const auto arg = argument(v);
  if (!arg || !hasSignature(*arg, kPixmapsSignature)) return {};
  return pixmaps(*arg);
}

// Leaves the tool tip fields of p untouched when the property is missing or has another shape.
void readToolTip(const QVariant& v, StatusItemProperties& p) {
  const auto arg = argument(v);
  if (!arg || !hasSignature(*arg, kToolTipSignature)) return;
  QString icon, title, body;
  arg->beginStructure();
  *arg >> icon;
  // Called only to move the read position past the pictures to the title; the result is dropped.
  pixmaps(*arg);
  *arg >> title >> body;
  arg->endStructure();
  p.toolTipTitle = capped(title).toStdString();
  p.toolTipText = capped(body).toStdString();
}

StatusItemProperties readProperties(const QVariantMap& m) {
  StatusItemProperties p;
  p.id = text(m.value("Id"));
  p.title = text(m.value("Title"));
  p.status = text(m.value("Status"));
  p.iconName = text(m.value("IconName"));
  p.attentionIconName = text(m.value("AttentionIconName"));
  p.iconThemePath = text(m.value("IconThemePath"));
  p.pixmaps = pixmaps(m.value("IconPixmap"));
  p.attentionPixmaps = pixmaps(m.value("AttentionIconPixmap"));
  readToolTip(m.value("ToolTip"), p);
  const QVariant menu = m.value("Menu");
  // Accepts the path as a D-Bus object path or as a string; a missing property gives an empty
  // path, which statusItemHasMenu takes as no menu.
  p.menu = menu.canConvert<QDBusObjectPath>() ? menu.value<QDBusObjectPath>().path().toStdString() : text(menu);
  p.itemIsMenu = m.value("ItemIsMenu").toBool();
  return p;
}

// One (ia{sv}av) layout node; `budget` counts the entries still allowed.
std::optional<StatusMenuEntry> readMenu(const QDBusArgument& arg, int depth, int& budget) {
  // A node of another shape gives none, and the calling level then leaves out just that child and
  // keeps its siblings.
  if (!hasSignature(arg, kLayoutSignature)) return std::nullopt;
  StatusMenuEntry e;
  QVariantMap props;
  arg.beginStructure();
  arg >> e.id >> props;
  e.label = text(props.value("label"));
  e.separator = props.value("type").toString() == "separator";
  // Senders may omit properties that have their default value, so a missing "enabled" or "visible"
  // counts as true.
  e.enabled = props.value("enabled", true).toBool();
  e.visible = props.value("visible", true).toBool();
  e.toggleType = text(props.value("toggle-type"));
  // -1 stands for a state that was not given, apart from 0 and 1.
  e.toggleState = props.value("toggle-state", -1).toInt();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    // Taken out before the limits are checked: only reading moves the array forward, so skipping
    // without it would never reach atEnd.
    arg >> child;
    if (depth >= kMenuLevels || budget <= 0) continue;
    // Shared by reference through the recursion, and spent before the child is checked, so a
    // malformed child uses up an entry too.
    --budget;
    const auto sub = argument(child.variant());
    if (!sub) continue;
    if (auto entry = readMenu(*sub, depth + 1, budget)) e.children.push_back(std::move(*entry));
  }
  arg.endArray();
  arg.endStructure();
  return e;
}

}  // namespace

std::optional<StatusItemProperties> statusItemPropertiesFromReply(const QDBusMessage& reply) {
  if (reply.signature() != "a{sv}" || reply.arguments().isEmpty()) return std::nullopt;
  const QVariantMap m = qdbus_cast<QVariantMap>(reply.arguments().at(0));
  // An empty map counts as no answer, which makes readAll try the other interface name.
  if (m.isEmpty()) return std::nullopt;
  return readProperties(m);
}

// The reply is a revision number followed by the root node, "u(ia{sv}av)" in all; the revision is
// ignored.
std::optional<StatusMenuEntry> statusMenuFromReply(const QDBusMessage& reply) {
  if (reply.signature() != QStringLiteral("u") + kLayoutSignature || reply.arguments().size() < 2) return std::nullopt;
  const auto layout = argument(reply.arguments().at(1));
  if (!layout) return std::nullopt;
  int budget = kMenuEntries;
  return readMenu(*layout, 0, budget);
}

namespace {

// Tells an item that stayed silent from one that refused the call; activate reports the two
// differently, and readAll stops at the first.
bool timedOut(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout";
}

// Pending calls are children of this object and their handlers are bound to it, so destroying it
// drops outstanding requests without running their callbacks.
class LinuxStatusItems : public QObject, public StatusItems {
  Q_OBJECT

 public:
  // The empty service and path match any sender. The slot takes the whole message because deliver
  // needs the sender, which the signal's arguments do not carry.
  explicit LinuxStatusItems(const QDBusConnection& bus) : bus_(bus) {
    for (const char* iface : {kKdeItem, kFreeItem})
      for (const char* signal : {"NewIcon", "NewAttentionIcon", "NewStatus", "NewTitle", "NewToolTip"})
        bus_.connect(QString(), QString(), iface, signal, this, SLOT(deliver(QDBusMessage)));
  }

  // None means that no watcher answered; an empty list means that one did and has no items.
  void registered(std::function<void(std::optional<std::vector<std::string>>)> done) override { askWatcher(0, std::move(done)); }

  void properties(const std::string& entry, std::function<void(std::optional<StatusItemProperties>)> done) override {
    readAll(entry, 0, std::move(done));
  }

  void activate(const std::string& entry, int x, int y, std::function<void(StatusCallResult)> done) override {
    call(itemCall(entry, "Activate") << x << y, [done = std::move(done)](const QDBusMessage& reply) {
      if (reply.type() != QDBusMessage::ErrorMessage) return done(StatusCallResult::done);
      done(timedOut(reply) ? StatusCallResult::noAnswer : StatusCallResult::error);
    });
  }

  void contextMenu(const std::string& entry, int x, int y) override {
    call(itemCall(entry, "ContextMenu") << x << y, [](const QDBusMessage&) {});
  }

  void menu(const std::string& entry, const std::string& path,
            std::function<void(std::optional<StatusMenuEntry>)> done) override {
    const QString service = QString::fromStdString(statusItemAddress(entry).first);
    // Gives the application a chance to fill its menu first. The outcome is ignored, an error
    // included, and the layout is requested either way.
    auto about = QDBusMessage::createMethodCall(service, QString::fromStdString(path), kMenu, "AboutToShow") << 0;
    call(about, [this, service, path, done = std::move(done)](const QDBusMessage&) mutable {
      auto layout = QDBusMessage::createMethodCall(service, QString::fromStdString(path), kMenu, "GetLayout");
      // From the root entry 0, all levels (-1), all properties (empty list).
      layout << 0 << -1 << QStringList();
      call(layout, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) return done(std::nullopt);
        done(statusMenuFromReply(reply));
      });
    });
  }

  void menuEvent(const std::string& entry, const std::string& path, int id) override {
    const QString service = QString::fromStdString(statusItemAddress(entry).first);
    auto event = QDBusMessage::createMethodCall(service, QString::fromStdString(path), kMenu, "Event");
    // The event data has to travel as a D-Bus variant and the time as an unsigned integer, hence
    // the explicit wrapping; the 0 is only a filler.
    event << id << QString("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    call(event, [](const QDBusMessage&) {});
  }

  void setChanged(std::function<void(const std::string&)> changed) override { changed_ = std::move(changed); }

 private slots:
  // A change signal names its sender by its unique name; entries may use
  // a well-known one, learnt when their properties were read.
  void deliver(const QDBusMessage& message) {
    if (!changed_) return;
    const std::string sender = message.service().toStdString();
    // One connection can hold several entries, and each match is told. They are gathered first, so
    // changed_ runs after the walk over owners_ has ended.
    std::set<std::string> entries;
    for (const auto& [entry, owner] : owners_)
      if (owner == sender || statusItemAddress(entry).first == sender) entries.insert(entry);
    for (const auto& entry : entries) changed_(entry);
  }

 private:
  // A call that fails or runs out of time also finishes, with an error message as its reply, so
  // handlers check the type. The watcher is deleted later because its own signal is still being
  // delivered.
  void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
      watcher->deleteLater();
      done(watcher->reply());
    });
  }

  QDBusMessage itemCall(const std::string& entry, const char* method) {
    const auto [service, path] = statusItemAddress(entry);
    const auto known = interfaces_.find(entry);
    // Until a property read has succeeded for the entry, the KDE interface is assumed.
    const char* iface = known == interfaces_.end() ? kKdeItem : known->second;
    return QDBusMessage::createMethodCall(QString::fromStdString(service), QString::fromStdString(path), iface, method);
  }

  void askWatcher(size_t which, std::function<void(std::optional<std::vector<std::string>>)> done) {
    if (which >= std::size(kWatchers)) return done(std::nullopt);
    auto get = QDBusMessage::createMethodCall(kWatchers[which][0], "/StatusNotifierWatcher", kProperties, "Get");
    get << kWatchers[which][1] << "RegisteredStatusNotifierItems";
    call(get, [this, which, done = std::move(done)](const QDBusMessage& reply) mutable {
      // Any error moves on to the next watcher, a timeout too; after the second one the index is 2
      // and the caller gets none.
      if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        return askWatcher(which + 1, std::move(done));
      std::vector<std::string> entries;
      for (const QString& e : reply.arguments().at(0).value<QDBusVariant>().variant().toStringList())
        entries.push_back(e.toStdString());
      done(std::move(entries));
    });
  }

  void readAll(const std::string& entry, int which, std::function<void(std::optional<StatusItemProperties>)> done) {
    if (which > 1) return done(std::nullopt);
    const char* iface = which == 0 ? kKdeItem : kFreeItem;
    const auto [service, path] = statusItemAddress(entry);
    auto all = QDBusMessage::createMethodCall(QString::fromStdString(service), QString::fromStdString(path),
                                              kProperties, "GetAll");
    all << iface;
    call(all, [this, entry, which, iface, done = std::move(done)](const QDBusMessage& reply) mutable {
      // An item that did not answer in time is not asked again under the other interface, so it
      // costs one wait of 1000 ms and not two.
      if (reply.type() == QDBusMessage::ErrorMessage && timedOut(reply)) return done(std::nullopt);
      auto read = reply.type() == QDBusMessage::ErrorMessage ? std::nullopt : statusItemPropertiesFromReply(reply);
      if (!read) return readAll(entry, which + 1, std::move(done));
      // Remembered so that itemCall addresses later clicks to the interface that answered.
      interfaces_[entry] = iface;
      readOwner(entry, std::move(*read), std::move(done));
    });
  }

  // The connection behind the entry's name, and its process.
  void readOwner(const std::string& entry, StatusItemProperties p,
                 std::function<void(std::optional<StatusItemProperties>)> done) {
    // Neither lookup can fail the request: without an owner or a process id, the properties are
    // still delivered.
    const QString service = QString::fromStdString(statusItemAddress(entry).first);
    auto owner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "GetNameOwner")
                 << service;
    call(owner, [this, entry, service, p = std::move(p), done = std::move(done)](const QDBusMessage& reply) mutable {
      if (reply.type() != QDBusMessage::ErrorMessage && !reply.arguments().isEmpty())
        owners_[entry] = reply.arguments().at(0).toString().toStdString();
      auto pid = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "GetConnectionUnixProcessID")
                 << service;
      call(pid, [p = std::move(p), done = std::move(done)](const QDBusMessage& answer) mutable {
        if (answer.type() != QDBusMessage::ErrorMessage && !answer.arguments().isEmpty())
          p.pid = int32_t(answer.arguments().at(0).toUInt());
        done(std::move(p));
      });
    });
  }

  QDBusConnection bus_;
  std::function<void(const std::string&)> changed_;
  // Entry to the unique connection name behind it, as signals report their sender.
  std::map<std::string, std::string> owners_;
  // Entry to the interface that answered; the pointers refer to string literals, so nothing has to
  // own them.
  std::map<std::string, const char*> interfaces_;
};

}  // namespace

// ":1.42/org/item" gives ":1.42" and "/org/item"; "org.example.Item" has no path and gets the
// default one.
std::pair<std::string, std::string> statusItemAddress(const std::string& entry) {
  const auto slash = entry.find('/');
  if (slash == std::string::npos || slash == 0) return {entry, "/StatusNotifierItem"};
  return {entry.substr(0, slash), entry.substr(slash)};
}

// "/" and "/NO_DBUSMENU" are valid object paths that are taken as placeholders for having no menu.
bool statusItemHasMenu(const std::string& path) { return !path.empty() && path != "/" && path != "/NO_DBUSMENU"; }

std::unique_ptr<StatusItems> makeStatusItems(const QDBusConnection& bus) { return std::make_unique<LinuxStatusItems>(bus); }

}  // namespace nimbar

#include "status_items_linux.moc"

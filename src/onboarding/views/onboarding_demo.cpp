/*
 * Stages a pretend agent panel: a private model and shell state are filled with invented sessions
 * and drawn by NimbarView in a frameless window of their own. present() loads a scene and may post
 * a request whose reply channel sits on one end of a socket pair, the other end being kept in
 * peers_. When agentRequests then becomes empty, fieldChanged leads to requestsChanged(), whose
 * short timer ends in onResolved. Height changes arrive through sizeChanged in resize(), which
 * updates the shell and tells the owner. close() is final: show() and present() do nothing after
 * it.
 */
#include "onboarding/views/onboarding_demo.h"

#include "agents/record/agent_session.h"
#include "agents/hub/reply_channel.h"
#include "agents/requests/pending_request.h"
#include "core/language.h"
#include "core/serial_queue.h"
#include "model/nimbar_model.h"
#include "onboarding/nimbar_onboarding.h"
#include "panel/nimbar_install.h"
#include "panel/shell_state.h"
#include "panel/view_slots.h"
#include "panel/views/nimbar_view.h"
#include "platform/desktop_settings.h"
#include "platform/panel_window_hints.h"

#include <QChildEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nimbar {

namespace {

using json = nlohmann::json;

// The window keeps this height throughout; resize() changes only the shell's body size inside it.
constexpr double panelHeight = 520;
constexpr double fallbackHeight = 212;
constexpr int resolvedDelayMs = 450;
constexpr double stripHeight = 34;

// The settings object is made on the first call and kept, while the preference itself is asked for
// on every call. Without a settings object or a known answer, motion is allowed.
bool reduceMotion() {
  static const auto settings = makeDesktopSettings();
  return settings && settings->reducesMotion().value_or(false);
}

AgentDate nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The two ages are seconds before `now`: 240 and 0 give a session that began four minutes ago and
// was updated this moment.
AgentSession session(const char* id, const char* source, const char* cwd, AgentStatus status, AgentDate now,
                     double startedAgo, double updatedAgo) {
  AgentSession s = agentNewSession(id, source, cwd, status, now - startedAgo, now - updatedAgo);
  s.active = now - updatedAgo;
  return s;
}

// Only the first session depends on the scene. Scene 0 matches no branch and keeps the working
// state with its Read tool; the other scenes overwrite just the fields that differ.
AgentSessionTable sessions(int scene, AgentDate now) {
  AgentSession claude = session("demo-claude", "claude", "/Users/Shared/Demo/webapp", AgentStatus::working, now, 240, 0);
  claude.prompt = L("加一个深色模式", "Add a dark mode");
  claude.tool = "Read";
  claude.detail = "src/styles/theme.css";
  claude.terminal = "iTerm";
  claude.title = L("网站深色模式", "Website dark mode");
  claude.turnStarted = now - 95;
  if (scene == 1) {
    claude.status = AgentStatus::question;
    claude.tool = claude.detail = "";
  } else if (scene == 2) {
    claude.status = AgentStatus::waiting;
    claude.tool = "Edit";
    claude.detail = "src/config.ts";
  } else if (scene == 3) {
    claude.status = AgentStatus::ready;
    claude.tool = claude.detail = "";
    claude.reply = claude.lastMessage = L("深色模式加好了：新增主题变量，更新了 3 个组件。",
                                          "Dark mode is in: new theme variables, 3 components updated.");
  }
  AgentSession codex =
      session("demo-codex", "codex", "/Users/Shared/Demo/api-server", AgentStatus::ready, now, 1800, 60);
  codex.prompt = L("整理接口命名", "Tidy up the API names");
  codex.terminal = "Ghostty";
  codex.reply = L("列出了 12 个接口，等你确认命名风格。", "Listed 12 endpoints. Waiting for you to pick a naming style.");
  AgentSession gemini = session("demo-gemini", "gemini", "/Users/Shared/Demo/docs", AgentStatus::idle, now, 5400, 1500);
  gemini.prompt = L("更新安装说明", "Update the install guide");
  gemini.terminal = "Terminal";
  gemini.reply = L("改好了 3 个页面。", "Updated 3 pages.");
  // Keyed by session id. request() and present() refer to "demo-claude" by the same literal, so
  // the ids have to change together.
  return {{claude.id, claude}, {codex.id, codex}, {gemini.id, gemini}};
}

// The JSON library turns a brace list into an object when every element is a pair led by a string;
// json::array states outright that the options and the single question are lists.
json questionInput() {
  const json options = json::array(
      {{{"label", L("跟随系统", "Follow the system")},
        {"description", L("按系统外观自动切换", "Match the system appearance")}},
       {{"label", L("手动开关", "Manual toggle")}, {"description", L("在设置里加一个开关", "Add a switch in Settings")}}});
  return {{"questions", json::array({{{"question", L("深色模式怎么切换？", "How should dark mode switch on?")},
                                      {"header", L("切换方式", "Switching")},
                                      {"options", options},
                                      {"multiSelect", false}}})}};
}

// The path is the first session's folder plus the src/config.ts that sessions() shows as its
// detail in scene 2, so card and row name the same file.
json permissionInput() {
  return {{"file_path", "/Users/Shared/Demo/webapp/src/config.ts"},
          {"old_string", "  theme: \"light\",\n  background: \"white\","},
          {"new_string", "  theme: \"auto\",\n  background: \"system\",\n  darkMode: true,"}};
}

// The "Demo" badge over the panel.
class DemoBadge : public QWidget {
 public:
  explicit DemoBadge(QWidget* parent) : QWidget(parent) {
    // The badge lies over the panel's header; pointer events pass through it to what is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString::fromStdString(L("这是演示会话，不是真实的", "These are demo sessions, not real ones")));
    setObjectName("nimbar-onboarding-demo-badge");
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    const QString text = QString::fromStdString(L("演示", "Demo"));
    // Measured after setFont(), so the size fits the small font and the current language, with 6
    // pixels to spare on each side and 2 above and below.
    resize(fontMetrics().horizontalAdvance(text) + 12, fontMetrics().height() + 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(1, 0.66, 0.2, 0.7), 1));
    // Moving in by half a pixel centres the 1 pixel pen on the widget's edge pixels, so the
    // outline is neither blurred nor cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.setPen(QColor::fromRgbF(1, 0.78, 0.42));
    p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(L("演示", "Demo")));
  }
};

// Keeps the badge at its place over the header, 108 from the panel's leading
// edge, unless the header's leading controls (tabs, meters, the launch and
// clean-up buttons) reach past it: then it sits 8 after the last of them.
// Follows those controls as they come, go and move.
class BadgePlacer : public QObject {
 public:
  // Owned by the badge and deleted with it. `home` is an x position in the panel's coordinates.
  BadgePlacer(QWidget& badge, QWidget& leading, int home) : QObject(&badge), badge_(badge), leading_(leading), home_(home) {
    leading_.installEventFilter(this);
    for (QObject* child : leading_.children()) child->installEventFilter(this);
    place();
  }

  // Only observes: returning false lets every event go on to the control it was meant for.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded:
        // Controls added later need the filter too, or their moves and resizes would go unnoticed.
        // Only direct children of the leading area are watched.
        if (watched == &leading_) static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        place();
        break;
      case QEvent::ChildRemoved:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        place();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Starts from home each time, so the badge returns once the controls shrink. With home 108 and a
  // badge 40 wide, a control spanning 60 to 130 pushes it to 138, and a next one spanning 140 to
  // 170 pushes it on to 178.
  void place() {
    QWidget* panel = badge_.parentWidget();
    std::vector<std::pair<int, int>> spans;  // left and right edges in the panel
    for (QObject* child : leading_.children()) {
      auto* control = qobject_cast<QWidget*>(child);
      // isHidden() is true only for controls hidden explicitly. isVisible() would be false for all
      // of them before the panel is shown, which is when the first placement runs. Layouts and
      // other non-widgets fail the cast.
      if (!control || control->isHidden() || control->size().isEmpty()) continue;
      const int left = control->mapTo(panel, QPoint(0, 0)).x();
      spans.emplace_back(left, left + control->width());
    }
    // Going by left edge makes one pass enough: a control already passed cannot overlap the badge
    // again after a later push to the right.
    std::sort(spans.begin(), spans.end());
    int x = home_;
    for (const auto& [left, right] : spans)
      if (left < x + badge_.width() + badgeGap && right + badgeGap > x) x = right + badgeGap;
    if (badge_.x() != x) badge_.move(x, badge_.y());
  }

  static constexpr int badgeGap = 8;
  QWidget& badge_;
  QWidget& leading_;
  int home_;
};

// The demo panel's window: reports the pointer over it to the flow.
class DemoPanel : public QWidget {
 public:
  explicit DemoPanel(NimbarOnboarding& flow) : flow_(flow) {}

 protected:
  void enterEvent(QEnterEvent*) override { flow_.setDemoHovered(true); }
  void leaveEvent(QEvent*) override { flow_.setDemoHovered(false); }

 private:
  NimbarOnboarding& flow_;
};

}  // namespace

NimbarOnboardingDemo::NimbarOnboardingDemo(NimbarOnboarding& flow)
    : flow_(flow),
      shell_(std::make_unique<NimbarShellState>()),
      model_(std::make_unique<NimbarModel>([](const char*) {})),
      queue_(std::make_shared<SerialQueue>("zarn.nimbar.onboarding.demo")) {
  NimbarModel& m = *model_;
  m.preview = true;
  m.tickTimer.reset();
  // Preferences change by copying the struct, altering the copy and assigning it back whole, so
  // each edit goes through the field's assignment.
  auto edit = [&m](auto change) {
    NimbarPreferences pref = m.pref;
    change(pref);
    m.pref = pref;
  };
  edit([](NimbarPreferences& p) { p.enabled = true; });
  edit([](NimbarPreferences& p) { p.showAgents = true; });
  edit([](NimbarPreferences& p) { p.hover = false; });
  edit([](NimbarPreferences& p) { p.autoCollapse = false; });
  m.fenwaConnected = false;
  m.agentHooksInstalled = true;
  m.tab = nimbarAgentsTab;
  // Model and shell each hold their own open state, so both are set here; the shell starts
  // expanded with its content already mounted.
  m.open = true;
  m.pinned = true;
  shell_->setExpanded(true);
  shell_->setContentShown(true);
  shell_->setContentMounted(true);
  shell_->setCompactShown(false);
  shell_->setBodySize(QSizeF(m.pref->width, 220));
  // alive_ is the last member declared and so the first destroyed. A callback that runs while
  // model_ is being torn down finds the weak pointer expired and leaves this object alone.
  std::weak_ptr<bool> alive = alive_;
  m.sizeChanged = [this, alive] {
    if (!alive.expired()) resize();
  };
  QObject::connect(model_.get(), &NimbarModel::fieldChanged, model_.get(), [this](const char* field) {
    // The string_view compares the characters of the field name; comparing the bare pointers would
    // not.
    if (std::string_view(field) == "agentRequests") requestsChanged();
  });
}

// The channels' last work runs on the queue; it is drained here so that no
// channel drops the last hold on the queue from the queue's own thread.
NimbarOnboardingDemo::~NimbarOnboardingDemo() {
  // Has to come before the sync, because close() is what gives the channels their last work.
  close();
  queue_->sync([] {});
}

double NimbarOnboardingDemo::height() const { return shell_->bodySize().height(); }

void NimbarOnboardingDemo::requestsChanged() {
  // An empty list counts as an answer only while present() has one outstanding. The emptying done
  // by present() and close() runs with expectingAnswer_ false and stops here.
  if (closed_ || !expectingAnswer_ || !model_->agentRequests->empty()) return;
  expectingAnswer_ = false;
  std::weak_ptr<bool> alive = alive_;
  delete resolve_.data();
  resolve_ = new QTimer(model_.get());
  resolve_->setSingleShot(true);
  QObject::connect(resolve_.data(), &QTimer::timeout, model_.get(), [this, alive] {
    if (!alive.expired() && !closed_ && onResolved) onResolved();
  });
  resolve_->start(resolvedDelayMs);
}

// The timer object stays after it has fired, so its existence alone does not mean that a callback
// is due.
bool NimbarOnboardingDemo::resolving() const { return resolve_ && resolve_->isActive(); }

// Returns null for scenes that ask nothing and also when no socket pair can be made; present()
// then shows the scene without a request and expects no answer.
std::shared_ptr<AgentPendingRequest> NimbarOnboardingDemo::request(int scene) {
  if (scene != 1 && scene != 2) return nullptr;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  // Keeps the far end open so that a reply has a live connection to go to. These ends add up until
  // close(): presenting scenes 1 and 2 once each leaves two.
  peers_.emplace_back(fds[1]);
  auto r = std::make_shared<AgentPendingRequest>();
  r->id = scene == 1 ? "demo-question" : "demo-permission";
  r->sessionId = "demo-claude";
  r->source = "claude";
  r->tool = scene == 1 ? "AskUserQuestion" : "Edit";
  r->input = scene == 1 ? questionInput() : permissionInput();
  r->created = std::chrono::system_clock::now();
  r->channel = AgentReplyChannel::onConnection(fds[0], queue_, {});
  return r;
}

void NimbarOnboardingDemo::present(int scene) {
  if (closed_) return;
  if (scene < 0 || scene > 3) scene = 0;
  // Switched off before the request list is replaced and on again only after a new request is in
  // place; otherwise moving to a scene without one would look like an answer.
  expectingAnswer_ = false;
  model_->agentDoneReveal = std::nullopt;
  model_->agentDetail = std::nullopt;
  // A request the scene change drops is closed here: its channel end would
  // otherwise stay open until the demo ends.
  for (const auto& old : model_->agentRequests.get())
    if (old && old->channel) old->channel->reply(std::nullopt);
  auto posted = request(scene);
  // The sessions go in before the request, which names one of them by its sessionId.
  model_->setAgents(sessions(scene, nowSeconds()));
  std::vector<std::shared_ptr<AgentPendingRequest>> requests;
  if (posted) requests.push_back(posted);
  model_->agentRequests = requests;
  expectingAnswer_ = posted != nullptr;
  if (scene == 3) model_->agentDoneReveal = std::string("demo-claude");
  model_->agentAttentionOnly = scene > 0;
  if (model_->sizeChanged) model_->sizeChanged();
}

void NimbarOnboardingDemo::resize() {
  const NimbarModel& m = *model_;
  // A height counts only if it was measured for the tab now selected and is positive. A content
  // height of 180 gives a body of 212; without a measurement the fallback is used.
  const bool measured = m.contentHeightTab && *m.contentHeightTab == *m.tab && *m.contentHeight > 0;
  const double h = measured ? *m.contentHeight + 32 : fallbackHeight;
  const double w = m.pref->width;
  const QSizeF body = shell_->bodySize();
  // Height differences up to half a pixel are ignored, so rounding in the layout does not restart
  // the animation or call the owner.
  if (std::fabs(h - body.height()) <= 0.5 && w == body.width()) return;
  // Set before the body size, so that it is in place when the change it applies to is made.
  shell_->motionAnimation = reduceMotion() ? std::nullopt : std::optional(NimbarAnimation::spring(0.42, 0.86));
  shell_->setBodySize(QSizeF(w, h));
  if (onSizeChange) onSizeChange();
}

void NimbarOnboardingDemo::buildPanel() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // panel_ stays null here, so show() gives up for now and a later call tries again.
  if (!screen) return;
  // The window is 20 pixels wider than the panel on each side. With a panel width of 400 it is 440
  // wide, the strip starts at 20 and the badge's home is 128.
  const int width = int(model_->pref->width) + 40;
  const QRect area = screen->geometry();
  auto* panel = new DemoPanel(flow_);
  panel->setObjectName("nimbar-onboarding-demo");
  panel->setWindowTitle(QString::fromStdString(L("Zarn Nimbar 演示", "Zarn Nimbar demo")));
  panel->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus |
                       nimbarSelfPlacedWindowHint());
  panel->setAttribute(Qt::WA_TranslucentBackground);
  panel->setGeometry(area.left() + (area.width() - width) / 2, area.top(), width, int(panelHeight));
  // Siblings stack in the order they are made: the view, the strip that covers its header, then
  // the badge on top.
  auto* view = new NimbarView(*model_, *shell_, nimbarApplicationViewSlots(), panel);
  view->setGeometry(panel->rect());
  // The strip over the panel's top takes the pointer there, so the demo's
  // header is shown, not worked.
  auto* strip = new QWidget(panel);
  strip->setGeometry(int((width - model_->pref->width) / 2), 0, int(model_->pref->width), int(stripHeight));
  auto* badge = new DemoBadge(panel);
  const int badgeHome = int((width - model_->pref->width) / 2) + 108;
  badge->move(badgeHome, 8);
  if (auto* leading = view->findChild<QWidget*>("nimbar-header-leading")) new BadgePlacer(*badge, *leading, badgeHome);
  // Forces the native window into being; before that windowHandle() may be null, and the two calls
  // below need it ahead of the first show.
  panel->winId();
  nimbarMarkPanelWindow(panel->windowHandle());
  nimbarShowPromptlyOnWeston(panel->windowHandle());
  panel_ = panel;
}

void NimbarOnboardingDemo::show() {
  if (closed_) return;
  if (!panel_) buildPanel();
  if (!panel_) return;
  panel_->show();
  panel_->raise();
}

void NimbarOnboardingDemo::close() {
  if (closed_) return;
  // Set first, so that emptying the request list further down cannot start another onResolved
  // timer.
  closed_ = true;
  expectingAnswer_ = false;
  delete resolve_.data();
  for (const auto& old : model_->agentRequests.get())
    if (old && old->channel) old->channel->reply(std::nullopt);
  model_->agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>();
  // The view holds references to the model and the shell state, so the panel has to go while both
  // still exist.
  delete panel_.data();
  peers_.clear();
}

}  // namespace nimbar

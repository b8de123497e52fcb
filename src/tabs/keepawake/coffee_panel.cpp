/*
 * Builds the keep-awake panel and keeps it in step with the model. The constructor creates the
 * rows once, without most of their texts; refresh then fills in words, colours, marks and enabled
 * states, and runs again on model signals and on a timer. Buttons hold no session state: a press
 * calls startCoffee or changes a preference, and the next refresh reads back what is running. The
 * order in which the build methods append to toggles_ and durations_ matters, because refresh
 * addresses both by index.
 */
#include "tabs/keepawake/coffee_panel.h"

#include "agents/sources/session_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/snapshot.h"
#include "model/clock_text.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/nimbar_install.h"
#include "tabs/keepawake/coffee_cup.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

// refreshChoices labels durations_[i] from entry i here, and buildDurations makes one button for
// each entry in the same order.
constexpr int kDurationMinutes[] = {15, 30, 60, 120, 180};
const QColor kGrey(142, 142, 147);

// One line of text cut at the tail to the label's width.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // The text is kept apart from QLabel's own, which stays unset, so the accessible name is what
  // gives a screen reader the whole, uncut line.
  void setFullText(const QString& text) {
    full_ = text;
    setAccessibleName(text);
    update();
  }
  // A small minimum width lets a layout squeeze the label; paintEvent then cuts the text to
  // whatever width is left.
  QSize minimumSizeHint() const override { return {10, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font()).elidedText(full_, Qt::ElideRight, width()));
  }

 private:
  QString full_;
};

// The result is a plain QLabel pointer even when elided is true. Callers that asked for an elided
// one must cast it back to reach setFullText.
QLabel* greyLabel(double pt, QWidget* parent, bool elided = false) {
  auto* l = elided ? new ElidedLabel(parent) : new QLabel(parent);
  l->setFont(nimbarFont(pt));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, kGrey);
  l->setPalette(pal);
  return l;
}

QHBoxLayout* row(QWidget* parent, int spacing) {
  auto* h = new QHBoxLayout(parent);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  return h;
}

// One session that is busy or waiting for the user is enough; with no sessions the answer is
// false.
bool agentsActive(const NimbarModel& model) {
  for (const auto& [id, s] : model.agents())
    if (agentBusy(s.status) || agentNeedsYou(s.status)) return true;
  return false;
}

bool focusRunning(const NimbarModel& model) {
  return model.snapshot->timer && model.snapshot->timer->status == "running";
}

// Empty both when there are no keep-awake services and when no session is running, so callers can
// compare the result with a kind directly: an empty value equals none of them.
std::optional<NimbarCoffeeUntil::Kind> runningKind(const NimbarModel& model) {
  const auto* s = keepAwakeServices(model);
  if (!s || !s->coffee) return std::nullopt;
  return s->coffee->until.kind;
}

// Enabled: opacity 1 and no tip; disabled: 0.4 and the reason as tip.
void enableWithReason(QAbstractButton* button, bool enabled, const QString& reason) {
  button->setEnabled(enabled);
  if (enabled) {
    // Passing null makes the widget drop and delete its effect. In the other branch an effect
    // already in place is kept, since this runs on every refresh and would otherwise build a new
    // one each time.
    button->setGraphicsEffect(nullptr);
  } else if (!button->graphicsEffect()) {
    auto* effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(0.4);
    button->setGraphicsEffect(effect);
  }
  nimbarTip(button, enabled ? QString() : reason);
}

// Shows a menu over the panel through the controller, else as a plain pop-up.
void showMenu(NimbarModel& model, QMenu* menu, QWidget* anchor) {
  auto* controller = nimbarInstalledController();
  // The installed controller is used only if it drives this same model; a panel on another model
  // falls through to the plain pop-up.
  if (controller && &controller->nimbarModel() == &model) {
    // When the controller reports that a menu has just closed, the new one is discarded unshown,
    // so pressing the anchor can close its menu without opening it again.
    if (controller->menuJustClosed()) menu->deleteLater();
    else controller->popUp(menu, anchor->mapToGlobal(QPoint(0, anchor->height())));
    return;
  }
  // On this path the menu deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// The borderless "Until…" pull-down, sized to its label.
class CoffeeClockButton : public QAbstractButton {
 public:
  explicit CoffeeClockButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("nimbar-coffee-until-clock");
    setCursor(Qt::PointingHandCursor);
    setFont(nimbarFont(12));
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    // The 14 extra pixels hold the chevron and its gap. A 50 pixel label makes the button 64 wide:
    // paintEvent gives the text 52 and draws the chevron from 55 to 61.
    return {fm.horizontalAdvance(text()) + 14, 28};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    p.setPen(c);
    p.drawText(QRectF(0, 0, width() - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const double x = width() - 9, y = height() / 2.0 - 1;
    QPainterPath chevron;
    chevron.moveTo(x, y);
    chevron.lineTo(x + 3, y + 3);
    chevron.lineTo(x + 6, y);
    p.setPen(QPen(c, 1.3));
    p.drawPath(chevron);
  }
};

// An end or a length to choose for the session ("Always", "AI sessions
// finish"): checked while the running session is the one it starts. A press
// starts the session; the mark follows what then runs.
class CoffeeChoice : public NimbarButton {
 public:
  explicit CoffeeChoice(QWidget* parent) : NimbarButton(QString(), false, parent) { setCheckable(true); }

 protected:
  // QAbstractButton calls this on a click to flip a checkable button. Left empty, the press alone
  // changes no mark, and choose() sets it from the running session during a refresh.
  void nextCheckState() override {}
};

// Drawn as the primary button and checked for a screen reader.
void choose(NimbarButton* b, bool chosen) {
  b->setPrimary(chosen);
  b->setChecked(chosen);
}

}  // namespace

std::string coffeeDurationLabel(int minutes) {
  if (minutes < 60) return L(std::to_string(minutes) + " 分钟", std::to_string(minutes) + " min");
  // Whole hours only: 120 gives "2 h", but 90 would give "1 h" because the division drops the
  // rest. The lengths offered here from 60 up are multiples of 60.
  return L(std::to_string(minutes / 60) + " 小时", std::to_string(minutes / 60) + " h");
}

// Joins the parts that apply with a middle dot. Apps A and B with a floor of 20 read "While these
// apps run: A, B · Stops below 20% battery · More in Settings". A floor of 0 or an empty app list
// leaves its part out, and the closing part is always there, so the line is never empty.
std::string coffeeRulesSummary(const NimbarPreferences& pref) {
  std::vector<std::string> parts;
  const auto apps = nimbarAwakeAppRules(pref.awakeApps);
  if (!apps.empty()) {
    std::string zh, en;
    for (size_t i = 0; i < apps.size(); ++i) {
      zh += (i ? "、" : "") + apps[i];
      en += (i ? ", " : "") + apps[i];
    }
    parts.push_back(L("这些 App 在运行时：" + zh, "While these apps run: " + en));
  }
  if (pref.awakeBatteryFloor > 0) {
    const auto f = std::to_string(pref.awakeBatteryFloor);
    parts.push_back(L("电量低于 " + f + "% 时停止", "Stops below " + f + "% battery"));
  }
  parts.push_back(L("更多在设置里", "More in Settings"));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
  return out;
}

QMenu* coffeeClockMenu(NimbarModel& model, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("nimbar-coffee-clock-menu");
  // The actions hold the model as a raw pointer, so each first checks through this weak pointer
  // that the keep-awake object still exists, and does nothing if it has gone. The weak pointer
  // does not keep that object alive.
  std::weak_ptr<NimbarKeepAwake> alive = model.keepAwake;
  NimbarModel* m = &model;
  for (double t : nimbarCoffeeClockChoices(model.scheduler().nowMs())) {
    menu->addAction(QString::fromStdString(nimbarClockText(NimbarMoment{t})), [alive, m, t] {
      if (!alive.expired()) startCoffee(*m, NimbarCoffeeUntil::time(t));
    });
  }
  return menu;
}

CoffeeToggle::CoffeeToggle(NimbarModel& model, bool NimbarPreferences::*key, QWidget* parent)
    : QAbstractButton(parent), model_(model), key_(key) {
  setCursor(Qt::PointingHandCursor);
  setFont(nimbarFont(12));
  setCheckable(true);
  sync();
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The preferences are copied, changed and assigned back as a whole. They must be stored before
    // updateKeepAwake runs, so that it works from the new value.
    auto p = *model_.pref;
    p.*key_ = !(p.*key_);
    model_.pref = p;
    updateKeepAwake(model_, model_.scheduler().nowMs());
    // The click has already flipped the button's own check mark; this sets it from the stored
    // preference, which is what counts.
    sync();
  });
}

void CoffeeToggle::sync() { setChecked(on()); }

void CoffeeToggle::setTitle(const QString& title, const QString& tip) {
  setText(title);
  setAccessibleName(title);
  nimbarTip(this, tip);
  updateGeometry();
}

// The member pointer lets one class serve any boolean preference; painting reads it here too, not
// from the button's checked state.
bool CoffeeToggle::on() const { return (*model_.pref).*key_; }

// The text starts 19 pixels in, past the box, as in paintEvent; a 60 pixel label gives a width of
// 79.
QSize CoffeeToggle::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 19, 22}; }

void CoffeeToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // At the hinted height of 22 the box spans 0.5 to 13.5 across and 4.5 to 17.5 down. The tick
  // then runs from (3.5, 11) through (6, 14) to (10.5, 8).
  const QRectF box(0.5, height() / 2.0 - 6.5, 13, 13);
  if (on()) {
    p.setPen(Qt::NoPen);
    p.setBrush(nimbarColors().orange);
    p.drawRoundedRect(box, 3, 3);
    QPainterPath tick;
    tick.moveTo(box.left() + 3, box.center().y());
    tick.lineTo(box.left() + 5.5, box.bottom() - 3.5);
    tick.lineTo(box.right() - 3, box.top() + 3.5);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  } else {
    p.setPen(QPen(kGrey, 1.2));
    p.setBrush(Qt::NoBrush);
    // The outline is drawn half a pixel further in, so that its 1.2 pixel stroke takes up about
    // the same space as the filled box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
  p.setPen(model_.fg());
  p.drawText(QRectF(19, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

CoffeePanel::CoffeePanel(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("nimbar-coffee-panel");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 0, 4, 0);
  v->setSpacing(12);
  v->addWidget(buildHeader());
  v->addWidget(buildDurations());
  v->addWidget(buildUntil());
  v->addWidget(buildAutomatic());
  v->addStretch(1);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { refresh(); });
  connect(&model_, &NimbarModel::modelChanged, this, [this] { refresh(); });
  // The current event and the time-based texts can go out of date without any model signal, so the
  // panel also refreshes every 15 seconds.
  redraw_ = new QTimer(this);
  redraw_->setInterval(15'000);
  connect(redraw_, &QTimer::timeout, this, [this] { refresh(); });
  redraw_->start();
  // The first refresh has to come after all four build calls, since it uses every widget they
  // create without checking for null.
  refresh();
}

QSize CoffeePanel::sizeHint() const { return {QWidget::sizeHint().width(), static_cast<int>(nimbarCoffeePanelHeight)}; }

QWidget* CoffeePanel::buildHeader() {
  auto* w = new QWidget(this);
  w->setFixedHeight(static_cast<int>(nimbarCoffeeHeaderHeight));
  auto* h = row(w, 12);
  cup_ = new NimbarCoffeeCup(nimbarColors().orange, 3, false, w);
  cup_->setFixedSize(27, 27);
  auto* texts = new QWidget(w);
  auto* col = new QVBoxLayout(texts);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(3);
  title_ = new QLabel(texts);
  title_->setObjectName("nimbar-coffee-title");
  title_->setFont(nimbarFont(14, QFont::DemiBold));
  detail_ = greyLabel(11.5, texts, true);
  detail_->setObjectName("nimbar-coffee-detail");
  detail_->setMinimumWidth(10);
  // The detail can be long. With its width hint ignored it takes the room left between cup and
  // button instead of widening the panel.
  detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(title_);
  col->addWidget(detail_);
  stop_ = new NimbarButton(QString(), false, w);
  stop_->setObjectName("nimbar-coffee-stop");
  // Stopping goes through the same call as starting, with no end given.
  connect(stop_, &QAbstractButton::clicked, this, [this] { startCoffee(model_, std::nullopt); });
  h->addWidget(cup_, 0, Qt::AlignVCenter);
  h->addWidget(texts, 1, Qt::AlignVCenter);
  h->addSpacing(8);
  h->addWidget(stop_, 0, Qt::AlignVCenter);
  return w;
}

QWidget* CoffeePanel::buildDurations() {
  auto* w = new QWidget(this);
  w->setFixedHeight(static_cast<int>(nimbarCoffeeRowHeight));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* top = new QWidget(w);
  auto* h1 = row(top, 14);
  durationLabel_ = greyLabel(11, top);
  h1->addWidget(durationLabel_);
  h1->addStretch(1);
  // These become toggles_[0] and toggles_[1]; buildAutomatic appends the next three. refreshTexts
  // gives out titles by those positions, so a change of order must be made there too.
  for (auto key : {&NimbarPreferences::awakeLid, &NimbarPreferences::awakeDisplay}) {
    toggles_.push_back(new CoffeeToggle(model_, key, top));
    h1->addWidget(toggles_.back());
  }
  auto* bottom = new QWidget(w);
  auto* h2 = row(bottom, 6);
  for (int minutes : kDurationMinutes) {
    auto* b = new NimbarButton(QString(), false, bottom);
    b->setObjectName(QString("nimbar-coffee-for-%1").arg(minutes));
    connect(b, &QAbstractButton::clicked, this, [this, minutes] {
      // The end is counted from the moment of the press, not from when the button was built: 30
      // minutes adds 1,800,000 ms to the scheduler's time.
      startCoffee(model_, NimbarCoffeeUntil::time(model_.scheduler().nowMs() + minutes * 60'000.0));
    });
    durations_.push_back(b);
    h2->addWidget(b);
  }
  always_ = new CoffeeChoice(bottom);
  always_->setObjectName("nimbar-coffee-always");
  connect(always_, &QAbstractButton::clicked, this, [this] { startCoffee(model_, NimbarCoffeeUntil::untilStopped()); });
  clock_ = new CoffeeClockButton(bottom);
  // A new menu is built for each press, so its times are reckoned from the current moment.
  connect(clock_, &QAbstractButton::clicked, this, [this] { showMenu(model_, coffeeClockMenu(model_), clock_); });
  h2->addWidget(always_);
  h2->addWidget(clock_);
  h2->addStretch(1);
  col->addWidget(top);
  col->addWidget(bottom);
  return w;
}

QWidget* CoffeePanel::buildUntil() {
  auto* w = new QWidget(this);
  w->setFixedHeight(static_cast<int>(nimbarCoffeeRowHeight));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  untilLabel_ = greyLabel(11, w);
  auto* buttons = new QWidget(w);
  auto* h = row(buttons, 6);
  event_ = new NimbarButton(QString(), false, buttons);
  event_->setObjectName("nimbar-coffee-until-event");
  connect(event_, &QAbstractButton::clicked, this, [this] {
    const double now = model_.scheduler().nowMs();
    // The event is looked up again on the press because the label may be up to one refresh old. If
    // none is current any more, nothing starts. The session gets a fixed end time and the event's
    // title.
    if (auto e = nimbarCurrentEvent(model_.snapshot->events, now))
      startCoffee(model_, NimbarCoffeeUntil::time(nimbarEventEndMs(e->endMin, now)), e->title);
  });
  focus_ = new CoffeeChoice(buttons);
  focus_->setObjectName("nimbar-coffee-until-focus");
  connect(focus_, &QAbstractButton::clicked, this, [this] { startCoffee(model_, NimbarCoffeeUntil::focusEnd()); });
  agents_ = new CoffeeChoice(buttons);
  agents_->setObjectName("nimbar-coffee-until-agents");
  connect(agents_, &QAbstractButton::clicked, this, [this] { startCoffee(model_, NimbarCoffeeUntil::agentsDone()); });
  for (auto* b : {event_, focus_, agents_}) h->addWidget(b, 0, Qt::AlignVCenter);
  h->addStretch(1);
  col->addWidget(untilLabel_);
  col->addWidget(buttons);
  return w;
}

QWidget* CoffeePanel::buildAutomatic() {
  auto* w = new QWidget(this);
  w->setFixedHeight(static_cast<int>(nimbarCoffeeAutoHeight));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  autoLabel_ = greyLabel(11, w);
  auto* switches = new QWidget(w);
  auto* h = row(switches, 14);
  // These are toggles_[2] to toggles_[4], so buildDurations must have run before.
  for (auto key : {&NimbarPreferences::agentKeepAwake, &NimbarPreferences::awakeFocus, &NimbarPreferences::awakePowerOnly}) {
    toggles_.push_back(new CoffeeToggle(model_, key, switches));
    h->addWidget(toggles_.back());
  }
  h->addStretch(1);
  summary_ = greyLabel(11, w, true);
  summary_->setObjectName("nimbar-coffee-summary");
  summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(autoLabel_);
  col->addWidget(switches);
  col->addWidget(summary_);
  col->addStretch(1);
  return w;
}

void CoffeePanel::refresh() {
  refreshTexts();
  refreshChoices();
  update();
}

void CoffeePanel::refreshTexts() {
  const auto status = coffeeStatus(model_);
  const auto& pref = *model_.pref;
  QColor faded = model_.fg();
  faded.setAlphaF(0.35f);
  cup_->setColor(status.active ? nimbarColors().orange : faded);
  // Steam moves only if keep-awake is active, pixel animation is switched on and rm() is false;
  // otherwise the cup leaves the shared timer.
  cup_->setAnimated(status.active && pref.pixelAnim && !model_.rm());
  QPalette pal = title_->palette();
  pal.setColor(QPalette::WindowText, model_.fg());
  title_->setPalette(pal);
  title_->setText(QString::fromStdString(status.title));
  // Both casts hold only because detail_ and summary_ were made by greyLabel with elided set to
  // true.
  static_cast<ElidedLabel*>(detail_)->setFullText(QString::fromStdString(status.detail));
  static_cast<ElidedLabel*>(summary_)->setFullText(QString::fromStdString(coffeeRulesSummary(pref)));
  durationLabel_->setText(LQ("保持多久", "For how long"));
  untilLabel_->setText(LQ("直到这件事结束", "Until this ends"));
  autoLabel_->setText(LQ("自动保持唤醒", "Automatically"));
  toggles_[0]->setTitle(LQ("合盖也不睡", "Awake with lid closed"),
                        LQ("在这里手动开的一段，合上盖子电脑也照样运行", "Sessions started here keep running with the lid closed"));
  toggles_[1]->setTitle(LQ("屏幕也亮着", "Display on"),
                        LQ("在这里手动开的一段，屏幕也不变暗", "Sessions started here keep the display on too"));
  toggles_[2]->setTitle(LQ("AI 在跑时", "While AI runs"), {});
  toggles_[3]->setTitle(LQ("专注计时时", "While focusing"), {});
  toggles_[4]->setTitle(LQ("只在接电源时", "Only on power"), {});
  for (auto* t : toggles_) {
    t->sync();
    t->update();
  }
}

void CoffeePanel::refreshChoices() {
  const auto kind = runningKind(model_);
  stop_->setText(LQ("停止", "Stop"));
  // This follows the running session, not the status.active that colours the cup, so with no
  // session there is no Stop button whatever the status says.
  stop_->setVisible(kind.has_value());
  const bool light = model_.pref->light;
  for (size_t i = 0; i < durations_.size(); ++i) {
    durations_[i]->setText(QString::fromStdString(coffeeDurationLabel(kDurationMinutes[i])));
    durations_[i]->setAccessibleName(durations_[i]->text());
  }
  always_->setText(LQ("一直", "Always"));
  choose(always_, kind == NimbarCoffeeUntil::Kind::Forever);
  clock_->setText(LQ("到几点…", "Until…"));
  clock_->setAccessibleName(clock_->text());
  QPalette pal = clock_->palette();
  pal.setColor(QPalette::WindowText, model_.fg());
  clock_->setPalette(pal);
  // The size hint is measured from the label, so the layout has to be told that the text may have
  // changed.
  clock_->updateGeometry();

  const auto event = nimbarCurrentEvent(model_.snapshot->events, model_.scheduler().nowMs());
  if (event) {
    const auto t = agentOneLine(event->title, 12);
    event_->setText(LQ("「" + t + "」结束", "\u201c" + t + "\u201d ends"));
  } else {
    event_->setText(LQ("当前日程结束", "This event ends"));
  }
  // With no current event the button keeps a general label, is disabled and carries the reason as
  // its tip.
  enableWithReason(event_, event.has_value(), LQ("现在没有正在进行的日程", "No event is happening now"));
  focus_->setText(LQ("这一轮专注结束", "Focus round ends"));
  choose(focus_, kind == NimbarCoffeeUntil::Kind::FocusEnd);
  // The mark and the enabled state are separate: the mark shows which end the session has, the
  // enabled state whether a focus round is running now.
  enableWithReason(focus_, focusRunning(model_), LQ("专注计时没在跑", "No focus round is running"));
  agents_->setText(LQ("AI 会话都跑完", "AI sessions finish"));
  choose(agents_, kind == NimbarCoffeeUntil::Kind::AgentsDone);
  enableWithReason(agents_, agentsActive(model_), LQ("没有 AI 会话在跑", "No AI session is running"));
  for (auto* b : durations_) b->setLight(light);
  // This loop comes last because it copies each button's final text into its accessible name and
  // asks for a new layout. The duration buttons got their names above and need only the light
  // setting.
  for (auto* b : {stop_, always_, event_, focus_, agents_}) {
    b->setLight(light);
    b->setAccessibleName(b->text());
    b->updateGeometry();
  }
}

}  // namespace nimbar

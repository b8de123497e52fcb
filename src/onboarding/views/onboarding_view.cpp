/*
 * Builds the widgets for the flow's current step and turns each press back into a call on the
 * flow. rebuild() drops the old screen and makes either the welcome page or a card, whose middle
 * depends on the step and whose foot comes from addFooter(). A demo card that already stands is
 * kept instead, and refreshDemo() writes the new scene into the widgets held in demo_.
 * defaultButton_ and cancelButton_ point into the present screen, so they are cleared before a
 * build, set by the builders and clicked by keyPressEvent().
 */
#include "onboarding/views/onboarding_view.h"

#include "core/gui/shadows.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/onboarding_texts.h"
#include "onboarding/views/brand_mark.h"
#include "onboarding/views/onboarding_button.h"
#include "onboarding/views/onboarding_rows.h"
#include "onboarding/views/onboarding_access_views.h"
#include "onboarding/views/onboarding_agent_grid.h"
#include "onboarding/views/onboarding_first_views.h"
#include "onboarding/views/onboarding_motion.h"
#include "panel/controls/checkable_accessible.h"
#include "panel/controls/panel_font.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {

namespace {

using Style = NimbarOnboardingButtonStyle;
using Step = NimbarOnboardingStep;

// Opaque here; CardFrame sets its own alpha on a copy.
const QColor cardFill = QColor::fromRgbF(0.075, 0.082, 0.106);

// White text at `alpha`. The label has no parent yet: the layout it is added to gives it one. A
// wrapping label's height depends on its width, which is how a card grows downwards with longer
// texts.
QLabel* label(const std::string& text, double pt, QFont::Weight weight, double alpha, bool wrap = true) {
  auto* l = new QLabel(q(text));
  l->setFont(nimbarFont(pt, weight));
  l->setWordWrap(wrap);
  QPalette palette = l->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, alpha));
  l->setPalette(palette);
  return l;
}

// The three lines get a column of their own, so they stand 6 apart whatever the wider spacing of
// the card's box.
void addHeading(QVBoxLayout* box, const NimbarOnboardingHeading& h) {
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  column->addWidget(label(h.kicker, 11, QFont::Medium, 0.5));
  column->addWidget(label(h.title, 18, QFont::DemiBold, 1.0));
  column->addWidget(label(h.subtitle, 12, QFont::Normal, 0.66));
  box->addLayout(column);
}

// The card behind a step's content.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(double opacity) : opacity_(opacity) { setObjectName("nimbar-onboarding-card"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = cardFill;
    fill.setAlphaF(opacity_);
    p.setBrush(fill);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.09), 1));
    // The 1-wide pen is centred on the path, so the path runs half a point inside the edge: on a
    // card 600 wide it goes from 0.5 to 599.5 and the stroke covers 0 to 600 without being
    // clipped. The radius of 16 is the one CardBed gives the shadow; change both together.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }

 private:
  double opacity_;
};

// The room around the card, where its shadow lies. The shadow is one
// blurred picture a card size, laid under the card: the card's animated
// content (the demo, a session's avatar) repaints without the whole card
// being drawn and blurred again at every frame.
class CardBed : public QWidget {
 public:
  void setCard(QWidget* card) { card_ = card; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!card_ || !card_->isVisible()) return;
    QPainter p(this);
    // The shape starts at the origin and the painter is moved instead, so the picture depends on
    // the card's size and not on its place. The shadow falls 12 points below the card.
    const QRectF shape(QPointF(0, 0), QSizeF(card_->size()));
    p.translate(QPointF(card_->pos()) + QPointF(0, 12));
    // Width and height are enough for a key only because the radius, blur and colour are the same
    // for all cards. If one of them comes to vary, it belongs in the key too.
    const QString key = QStringLiteral("onboarding-card|%1x%2").arg(card_->width()).arg(card_->height());
    nimbarShadow(p, shape, 22, QColor::fromRgbF(0, 0, 0, 0.35), key, [&](QPainter& shadow) {
      shadow.setPen(Qt::NoPen);
      shadow.setBrush(Qt::black);
      shadow.drawRoundedRect(shape, 16, 16);
    });
  }

 private:
  // Not owned: the bed's layout makes the card its child. The pointer turns null when the card is
  // destroyed, which paintEvent() checks.
  QPointer<QWidget> card_;
};

// A kept button takes a new text only when it changed.
void relabel(NimbarOnboardingButton* b, const std::string& text) {
  const QString t = q(text);
  if (b->text() == t) return;
  b->setText(t);
  b->setAccessibleName(t);
  // The new text may need another width, as when "Pause" becomes "Resume", so the footer's layout
  // has to measure the button again.
  b->updateGeometry();
}

// Equal text is left alone, so the demo's frequent refreshes do not set the layout going for
// nothing.
void retext(QLabel* l, const std::string& text) {
  if (l->text() != q(text)) l->setText(q(text));
}

}  // namespace

NimbarOnboardingView::NimbarOnboardingView(NimbarOnboarding& flow, QWidget* parent) : QWidget(parent), flow_(flow) {
  nimbarUseCheckableAccessible();
  setObjectName("nimbar-onboarding");
  // The view can hold the keyboard itself, so Return and Escape reach keyPressEvent() while no
  // button has the focus.
  setFocusPolicy(Qt::StrongFocus);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

// Defined here because the header only declares NimbarTween, and destroying textFade_ needs the
// whole type.
NimbarOnboardingView::~NimbarOnboardingView() = default;

// Each width takes in the 32-point margins that buildCard() sets on both sides: 664 leaves the
// demo's card 600, 644 leaves the access card 580 and 544 leaves the others 480.
int NimbarOnboardingView::stepWidth(int step) {
  switch (static_cast<Step>(step)) {
    case Step::demo: return 664;
    case Step::access: return 644;
    default: return 544;
  }
}

void NimbarOnboardingView::rebuild() {
  // The playing demo changes many times a second: its card stays.
  if (screen_ && flow_.step() == Step::demo && builtStep_ == static_cast<int>(Step::demo)) return refreshDemo();
  // These point to buttons of the screen about to go. A step whose builder sets no cancel button
  // leaves it null, and Escape then goes to the base class.
  defaultButton_ = cancelButton_ = nullptr;
  // The tween's callback holds a bare pointer to the demo's text widget, so the tween has to go
  // before that widget does.
  textFade_.reset();
  // This also puts the scene back to -1, so that the next demo card opens without a cross-fade.
  demo_ = {};
  if (screen_) {
    layout()->removeWidget(screen_);
    screen_->hide();
    // Deleted on a later turn, because a rebuild may be running inside the click of a button on
    // this very screen. Taken out of the layout and hidden, it neither holds room nor shows until
    // then.
    screen_->deleteLater();
  }
  builtStep_ = static_cast<int>(flow_.step());
  screen_ = flow_.step() == Step::welcome ? buildWelcome() : buildCard();
  layout()->addWidget(screen_);
  // Shown now, not on the next turn of the loop as a layout would: the
  // window measures the new card right away for its place.
  screen_->show();
  update();
}

// `style` is an int because the header does not know the style enum. `action` must not be empty,
// since calling an empty std::function throws. The button has no parent until a layout takes it.
NimbarOnboardingButton* NimbarOnboardingView::button(int style, const std::string& text,
                                                     std::function<void()> action) {
  auto* b = new NimbarOnboardingButton(static_cast<Style>(style), q(text));
  // With the view as context the connection ends when the view does, so an action's captured
  // `this` is not used after that. The checked flag of the signal is dropped.
  connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  return b;
}

// The one screen without a card or a footer: it has the dots but no Back. Escape finishes the
// whole tour here, while on the demo card it only skips the demo.
QWidget* NimbarOnboardingView::buildWelcome() {
  auto* screen = new QWidget;
  auto* box = new QVBoxLayout(screen);
  box->setContentsMargins(32, 52, 32, 40);
  auto* top = new QHBoxLayout;
  top->addStretch();
  cancelButton_ = button(int(Style::secondary), L("跳过，直接用", "Skip and start using"), [this] { flow_.finish(); });
  top->addWidget(cancelButton_);
  box->addLayout(top);
  // This stretch and the one before the dots share the spare height, which keeps the block from
  // mark to note midway between the skip button and the dots.
  box->addStretch();
  auto* mark = new NimbarBrandMark;
  box->addWidget(mark, 0, Qt::AlignHCenter);
  nimbarGlowUnderBrandMark(*mark, *screen, QColor::fromRgbF(0.30, 0.55, 1.00, 0.45), 28);
  box->addSpacing(22);
  auto* name = label("Zarn Nimbar", 30, QFont::DemiBold, 1.0, false);
  name->setAlignment(Qt::AlignCenter);
  box->addWidget(name);
  box->addSpacing(8);
  auto* tagline = label(L("AI 会话、Git 改动、保持唤醒，都在面板里。", "AI sessions, Git changes and keep-awake, right in the panel."),
                        14, QFont::Normal, 0.66, false);
  tagline->setAlignment(Qt::AlignCenter);
  box->addWidget(tagline);
  box->addSpacing(28);
  defaultButton_ = button(int(Style::hero), L("开始", "Get started"), [this] { flow_.start(); });
  box->addWidget(defaultButton_, 0, Qt::AlignHCenter);
  box->addSpacing(12);
  auto* note = label(L("约 45 秒 · 随时可以跳过 · 进度会保存", "About 45 seconds · skip anytime · progress is saved"), 11,
                     QFont::Normal, 0.5, false);
  note->setAlignment(Qt::AlignCenter);
  box->addWidget(note);
  box->addStretch();
  box->addWidget(dots(), 0, Qt::AlignHCenter);
  return screen;
}

QWidget* NimbarOnboardingView::buildCard() {
  const bool demo = flow_.step() == Step::demo;
  auto* outer = new CardBed;
  auto* margin = new QVBoxLayout(outer);
  // The window code's cardMargin is the same 32: it takes the margins off the measured height and
  // cuts the window's mask by them. The two must change together.
  margin->setContentsMargins(32, 32, 32, 32);
  auto* card = new CardFrame(demo ? 0.9 : 0.97);
  outer->setCard(card);
  auto* box = new QVBoxLayout(card);
  const int pad = demo ? 18 : 20;
  box->setContentsMargins(pad, pad, pad, pad);
  box->setSpacing(demo ? 14 : 18);
  switch (flow_.step()) {
    case Step::demo: addDemo(box); break;
    case Step::connect: addConnect(box); break;
    case Step::access: addAccess(box); break;
    default: addFirst(box); break;
  }
  margin->addWidget(card);
  // Spare height goes below the card, so a window still taller than its new card, as during a
  // slide, does not stretch the card.
  margin->addStretch();
  return outer;
}

void NimbarOnboardingView::addDemo(QVBoxLayout* box) {
  auto* counter = new QHBoxLayout;
  // Left blank until refreshDemo() at the end of the build fills it, as it does the scene texts.
  demo_.counter = label("", 11, QFont::Medium, 0.5, false);
  counter->addWidget(demo_.counter);
  counter->addStretch();
  // One button in two roles: demo_.skip lets refreshDemo() relabel it, and cancelButton_ lets
  // Escape press it. demo_.next and defaultButton_ share a button in the same way for Return.
  demo_.skip = cancelButton_ = button(int(Style::quiet), L("跳过演示", "Skip demo"), [this] { flow_.skipDemo(); });
  counter->addWidget(cancelButton_);
  box->addLayout(counter);
  demo_.texts = new NimbarOnboardingSceneText;
  demo_.texts->setObjectName("nimbar-onboarding-demo-texts");
  // Starts at 1, where the new texts show alone, so the first scene appears without a fade.
  textFade_ = std::make_unique<NimbarTween>(
      flow_.clock(), [texts = demo_.texts](double v) { texts->setFade(v); }, 1);
  box->addWidget(demo_.texts);
  demo_.bars = new NimbarOnboardingSceneBars(flow_.scene(), flow_.sceneProgress());
  box->addWidget(demo_.bars);
  demo_.pause = button(int(Style::secondary), L("暂停", "Pause"), [this] { flow_.togglePause(); });
  demo_.next = defaultButton_ = button(int(Style::primary), L("下一幕", "Next"), [this] { flow_.next(); });
  demo_.back = addFooter(box, {demo_.pause, demo_.next});
  refreshDemo();
}

// The demo's scene, progress and pause state, on the card's kept controls.
void NimbarOnboardingView::refreshDemo() {
  // Scenes count from 0, so of the four the last is 3.
  const bool last = flow_.scene() >= 3;
  // Compared before demo_.scene is overwritten on the next step. A scene of -1 means a card just
  // built, with no old texts to fade from; going from 0 to 1 does fade.
  const bool newScene = demo_.scene >= 0 && demo_.scene != flow_.scene();
  demo_.scene = flow_.scene();
  // A new scene's texts cross-fade with the old ones over 0.25 s.
  demo_.texts->setTexts(q(flow_.demoTitle()), q(flow_.demoSubtitle()), newScene);
  if (newScene) {
    // setTexts() has just made the old texts the leaving ones, so the tween goes back to 0 to
    // match, also when an earlier fade was still running.
    textFade_->jump(0);
    textFade_->animate(1, 0.25, NimbarTweenCurve::easeOut);
  }
  retext(demo_.counter, nimbarDemoCounter(flow_.scene()));
  demo_.bars->setProgress(flow_.scene(), flow_.sceneProgress());
  relabel(demo_.skip, L("跳过演示", "Skip demo"));
  relabel(demo_.pause, flow_.paused() ? L("继续播放", "Resume") : L("暂停", "Pause"));
  // The last scene has nothing left to pause.
  demo_.pause->setVisible(!last);
  // Only the caption changes on the last scene; the press is flow_.next() throughout.
  relabel(demo_.next, last ? L("连接我的助手", "Connect my agents") : L("下一幕", "Next"));
  relabel(demo_.back, L("上一步", "Back"));
}

void NimbarOnboardingView::addConnect(QVBoxLayout* box) {
  const auto& agents = flow_.agents();
  const int total = int(agents.size());
  const int connected = int(std::count_if(agents.begin(), agents.end(), [](const auto& a) { return a.connected; }));
  // Once agents have been connected in this flow nothing counts as pending, so the footer offers
  // Continue even if some agents are still selected.
  const int pending = flow_.connectedOnce() ? 0 : int(flow_.selectedPending().size());
  addHeading(box, nimbarConnectHeading(total, connected, flow_.connectedOnce()));
  // Above listLimit the agents go into a grid, up to it into a list, and with no agents neither is
  // added.
  if (total > NimbarOnboardingAgentGrid::listLimit) {
    box->addWidget(new NimbarOnboardingAgentGrid(flow_));
  } else if (!agents.empty()) {
    auto* list = new NimbarOnboardingList;
    list->setObjectName("nimbar-onboarding-agent-list");
    for (const auto& agent : agents) {
      auto* row = new NimbarOnboardingAgentRow(agent, flow_.agentState(agent));
      // The agent is captured by value: a reference into the flow's list might no longer hold by
      // the time of the click.
      connect(row, &QAbstractButton::clicked, this, [this, agent] { flow_.toggle(agent); });
      list->addRow(row);
    }
    box->addWidget(list);
  }
  if (!flow_.connectError().empty()) {
    auto* error = label(flow_.connectError(), 11, QFont::Normal, 1.0);
    // A style sheet colour overrides the palette colour that label() set.
    error->setStyleSheet("color: #ff453a;");
    box->addWidget(error);
  } else if (!flow_.connectedOnce() && !agents.empty()) {
    box->addWidget(label(L("会在各助手的配置里加一条 hook，随时可以在设置里断开。",
                           "This adds a hook to each agent's config. You can disconnect anytime in Settings."),
                         11, QFont::Normal, 0.5));
  }
  std::vector<NimbarOnboardingButton*> primary;
  if (pending > 0) {
    primary.push_back(button(int(Style::secondary), L("以后再说", "Not now"), [this] { flow_.next(); }));
    auto* run = button(int(Style::primary), nimbarConnectButtonLabel(pending, flow_.connecting()),
                       [this] { flow_.connect(); });
    // While connecting, the button stays the default one but disabled, so Return does nothing
    // rather than start a second run or move on.
    run->setEnabled(!flow_.connecting());
    defaultButton_ = run;
    primary.push_back(run);
  } else {
    defaultButton_ = button(int(Style::primary), L("继续", "Continue"), [this] { flow_.next(); });
    primary.push_back(defaultButton_);
  }
  addFooter(box, primary);
}

void NimbarOnboardingView::addAccess(QVBoxLayout* box) {
  addHeading(box, nimbarAccessHeading(flow_.accessGranted()));
  auto* pair = new QHBoxLayout;
  pair->setSpacing(12);
  // Both cards have stretch 1 and so share the row evenly as far as their minimum widths allow:
  // 580 less two paddings of 20 and the gap of 12 leaves 264 each.
  pair->addWidget(new NimbarOnboardingCompareCard(
                      L("开启后", "With access"),
                      L("直接到对应的终端标签页、分屏或 IDE 窗口，换了桌面也能找到。",
                        "Lands on the exact terminal tab, split or IDE window, even on another desktop."),
                      true),
                  1);
  pair->addWidget(new NimbarOnboardingCompareCard(L("不开", "Without"),
                                                  L("只能把那个 App 叫到前面，具体哪个窗口要自己找。",
                                                    "Only brings the app forward. You find the window yourself."),
                                                  false),
                  1);
  box->addLayout(pair);
  addAccessBox(box);
  std::vector<NimbarOnboardingButton*> primary;
  if (flow_.accessGranted()) {
    defaultButton_ = button(int(Style::primary), L("继续", "Continue"), [this] { flow_.next(); });
  } else {
    primary.push_back(button(int(Style::secondary), L("以后再说", "Not now"), [this] { flow_.next(); }));
    defaultButton_ = button(int(Style::primary),
                            flow_.accessRequested() ? L("再打开一次设置", "Open Settings again")
                                                    : L("打开系统设置", "Open System Settings"),
                            [this] { flow_.requestAccess(); });
  }
  // Added last, so the default button stands at the right end of the footer, after "Not now" if
  // there is one.
  primary.push_back(defaultButton_);
  addFooter(box, primary);
}

// Adds nothing when the three access flags call for no box; otherwise either the waiting spinner
// or the reset offer.
void NimbarOnboardingView::addAccessBox(QVBoxLayout* box) {
  const auto kind = nimbarAccessBox(flow_.accessStale(), flow_.accessRequested(), flow_.accessGranted());
  if (kind == NimbarAccessBox::none) return;
  auto* frame = new NimbarOnboardingBox;
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  if (kind == NimbarAccessBox::waiting) {
    row->addWidget(new NimbarOnboardingSpinner);
    row->addWidget(label(L("在系统设置里打开 Zarn Nimbar 的开关；回到这里会自动检测，进度不会丢。",
                           "Turn on Zarn Nimbar in System Settings. Come back here and it's detected automatically."),
                         11, QFont::Normal, 0.66),
                   1);
  } else {
    frame->setObjectName("nimbar-onboarding-access-stale");
    row->setAlignment(Qt::AlignTop);
    row->addWidget(new NimbarOnboardingWarningIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(L("开关已经打开了，还是没反应？", "Switched on but still waiting?"), 12, QFont::DemiBold, 1.0));
    texts->addWidget(label(L("那个开关可能属于另一份 Zarn Nimbar（比如旧版本）。重置一下，再打开一次就好。",
                             "That switch may belong to another copy of Zarn Nimbar, such as an older version. Reset "
                             "it, then turn it on once more."),
                           11, QFont::Normal, 0.66));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    // Not made the default button: Return keeps pressing the one in the footer.
    row->addWidget(button(int(Style::secondary), L("重置并重新授权", "Reset and ask again"),
                          [this] { flow_.resetAccess(); }),
                   0, Qt::AlignTop);
  }
  box->addWidget(frame);
}

// Three cases, in this order: a session has arrived, one is awaited, or no hooks are connected.
// The first two finish the tour from their only primary button; the last also offers the way back
// to the connect step.
void NimbarOnboardingView::addFirst(QVBoxLayout* box) {
  const auto& session = flow_.firstSession();
  // A preview counts as waiting even with no hooks connected, so it shows the command box rather
  // than the call to connect.
  const bool waiting = flow_.hooksConnected() || flow_.preview();
  addHeading(box, nimbarFirstHeading(session.has_value(), waiting));
  std::vector<NimbarOnboardingButton*> primary;
  if (session) {
    box->addWidget(new NimbarOnboardingSessionRow(*session));
  } else if (waiting) {
    box->addWidget(new NimbarOnboardingCommandBox);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new NimbarOnboardingSpinner);
    row->addWidget(label(L("等待第一个会话…也可以用 Codex 等已连接的助手。",
                           "Waiting for the first session… Codex and other connected agents work too."),
                         11, QFont::Normal, 0.66),
                   1);
    box->addLayout(row);
  }
  box->addWidget(new NimbarOnboardingFeatures(flow_.keepAwake(), [this](bool on) { flow_.setKeepAwake(on); }));
  if (session) {
    defaultButton_ = button(int(Style::primary), L("下一步", "Next"), [this] { flow_.finish(); });
  } else if (waiting) {
    defaultButton_ = button(int(Style::secondary), L("先不试", "Skip for now"), [this] { flow_.finish(); });
  } else {
    primary.push_back(button(int(Style::secondary), L("先不连", "Skip for now"), [this] { flow_.finish(); }));
    defaultButton_ = button(int(Style::primary), L("去连接", "Connect"),
                            [this] { flow_.go(Step::connect, true); });
  }
  primary.push_back(defaultButton_);
  addFooter(box, primary);
}

// From left to right: dots, free room, Back, then `primary` in the order given. Only the demo uses
// the returned Back, to relabel it in place.
NimbarOnboardingButton* NimbarOnboardingView::addFooter(QVBoxLayout* box,
                                                        const std::vector<NimbarOnboardingButton*>& primary) {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(dots());
  row->addStretch();
  auto* back = button(int(Style::quiet), L("上一步", "Back"), [this] { flow_.back(); });
  row->addWidget(back);
  for (auto* b : primary) row->addWidget(b);
  box->addLayout(row);
  return back;
}

// Counted over the steps the tour shows, so a step passed over leaves no gap.
NimbarOnboardingDots* NimbarOnboardingView::dots() const {
  // Kept in a local so that both iterators and the size come from the same list. If the shown
  // steps were welcome, demo, connect and first, the connect step would be dot 2 of 4, counted
  // from 0.
  const auto steps = flow_.shownSteps();
  const auto at = std::find(steps.begin(), steps.end(), flow_.step());
  return new NimbarOnboardingDots(int(at - steps.begin()), int(steps.size()));
}

void NimbarOnboardingView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  NimbarOnboardingButton* target = enter ? defaultButton_ : event->key() == Qt::Key_Escape ? cancelButton_ : nullptr;
  // Other keys, and Escape on a card without a cancel button, are left to the base class, which
  // lets them travel on to the parent.
  if (!target) return QWidget::keyPressEvent(event);
  // A disabled target still uses up the key. Nothing touches the button after click(), since its
  // action may have replaced the screen.
  if (target->isEnabled()) target->click();
}

// The sky behind the welcome screen is the backdrop's; the view draws
// only its cards.
void NimbarOnboardingView::paintEvent(QPaintEvent*) {}

}  // namespace nimbar

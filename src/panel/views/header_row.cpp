/*
 * Builds the header's fixed widgets in the constructor, creates tab buttons on demand, and places
 * them all by hand instead of through a Qt layout. Texts and highlights come from refresh;
 * positions come from layoutRow, which drops tabs that are gone, then fills the left side and the
 * right side, each by walking an x position from left to right. The right side has a motion of its
 * own: placeRight asks showsQuotaDetail whether the button row belongs there, and showButtonRow
 * starts the fade that moveButtonRow applies frame by frame.
 */
#include "panel/views/header_row.h"

#include "core/language.h"
#include "model/model_links.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/view_slots.h"
#include "panel/views/header_buttons.h"
#include "panel/views/header_fitting.h"
#include "panel/views/header_layout.h"
#include "panel/views/shell_animator.h"
#include "panel/views/view_helpers.h"
#include "panel/views/view_metrics.h"
#include "panel/views/volume_control.h"
#include "model/tabs.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <set>

namespace nimbar {

namespace {

constexpr int kRow = static_cast<int>(nimbarHeaderHeight);

// Only y is derived here; x is the left edge, not a centre. In the 32-point row a 26-point button
// gets y = (32 - 26) / 2 = 3.
QRect centredIn(double x, double width, double height) {
  return QRect(static_cast<int>(std::round(x)), static_cast<int>(std::round((nimbarHeaderHeight - height) / 2)),
               static_cast<int>(std::round(width)), static_cast<int>(std::round(height)));
}

// A plain widget that marks where a piece of the row is (the notch gap).
QWidget* marker(QWidget* parent, const char* id) {
  auto* w = new QWidget(parent);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setProperty("nimbarFrameId", QString(id));
  return w;
}

}  // namespace

NimbarHeaderRow::NimbarHeaderRow(NimbarModel& model, const NimbarViewSlots& viewSlots, QWidget* parent)
    : QWidget(parent), model_(model), slots_(viewSlots) {
  setObjectName("nimbar-header");
  left_ = new QWidget(this);
  left_->setObjectName("nimbar-header-leading");
  notch_ = marker(this, "e-notch");
  right_ = new QWidget(this);
  buttons_ = new QWidget(right_);
  buttons_->setObjectName("nimbar-header-buttons");
  buttonsMotion_ = new QVariantAnimation(this);
  buttonsMotion_->setStartValue(0.0);
  buttonsMotion_->setEndValue(1.0);
  // The animation's value is just the elapsed fraction from 0 to 1; scaled by the motion's end it
  // becomes the time at which the curve is sampled. One run serves both directions: buttonsShown_
  // decides whether the progress is the presence itself or its complement.
  connect(buttonsMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
    const double p = nimbarAnimationProgress(nimbarQuotaDetailMotion, t.toDouble() * nimbarAnimationEnd(nimbarQuotaDetailMotion));
    moveButtonRow(buttonsShown_ ? p : 1 - p);
  });
  connect(buttonsMotion_, &QVariantAnimation::finished, this, [this] { moveButtonRow(buttonsShown_ ? 1 : 0); });
  tip_ = new QLabel(buttons_);
  tip_->setFont(nimbarFont(11));
  tip_->setStyleSheet("color: #8E8E93");
  if (slots_.meters) meters_ = slots_.meters(model_, left_);
  if (slots_.quotaDetail) quotaDetail_ = slots_.quotaDetail(model_, right_);
  if (slots_.launchButtons) launch_ = slots_.launchButtons(model_, left_);
  if (slots_.keepAwakeButton) keepAwake_ = slots_.keepAwakeButton(model_, buttons_);
  sound_ = new NimbarVolumeButton(model_, buttons_);
  settings_ = new NimbarHeaderSymbolButton("gearshape.fill", buttons_);
  settings_->setObjectName("nimbar-settings");
  settings_->setAccessibleName(LQ("设置", "Settings"));
  settings_->setAccessibleDescription("Ctrl+,");
  nimbarTip(settings_, LQ("设置", "Settings"), "Ctrl+,");
  connect(settings_, &QAbstractButton::clicked, this, [] {
    if (auto* c = nimbarController()) c->showSettings();
  });
  catChat_ = new NimbarHeaderSymbolButton("bubble.left.and.bubble.right", buttons_);
  catChat_->setObjectName("nimbar-cat-chat");
  catChat_->setAccessibleName(LQ("和小猫对话", "Talk to the cat"));
  connect(catChat_, &QAbstractButton::clicked, this, [this] {
    model_.catChatOpen = !*model_.catChatOpen;
    if (model_.sizeChanged) model_.sizeChanged();
  });
  refresh();
}

NimbarHeaderRow::~NimbarHeaderRow() = default;

NimbarHeaderTab* NimbarHeaderRow::tabButton(int tab) const {
  auto it = tabs_.find(tab);
  return it == tabs_.end() ? nullptr : it->second;
}

NimbarHeaderTab* NimbarHeaderRow::ensureTab(int tab) {
  // A missing key is inserted as a null pointer, and the reference puts the new button straight
  // into the map. Its parent is provisional: placeLeft and placeRight move it to their own side.
  auto& button = tabs_[tab];
  if (!button) button = new NimbarHeaderTab(model_, tab, this);
  return button;
}

QString NimbarHeaderRow::tipLine() const {
  const auto& tip = *model_.tabTip;
  if (!tip) return {};
  const std::string key = model_.tabKey(*tip);
  return QString::fromStdString(L("Ctrl+Tab 轮换 · " + key + " 直达", "Ctrl+Tab to cycle · " + key + " to jump here"));
}

void NimbarHeaderRow::refresh() {
  for (auto& [tab, button] : tabs_) button->refresh();
  tip_->setText(tipLine());
  const bool chat = *model_.catChatOpen;
  catChat_->setHighlighted(chat, model_.fg());
  nimbarTip(catChat_, chat ? LQ("收起对话", "Hide the chat") : LQ("和小猫对话", "Talk to the cat"));
  sound_->refresh();
}

void NimbarHeaderRow::layoutRow(const NimbarPanelGeometry& g, const NimbarShellProgress& motion) {
  const auto side = nimbarHeaderSide(g.header.panelWidth, g.notch);
  resize(static_cast<int>(std::round(g.header.panelWidth)), kRow);
  left_->setGeometry(0, 0, static_cast<int>(std::round(side.side)), kRow);
  notch_->setGeometry(static_cast<int>(std::round(side.side)), 0, static_cast<int>(std::round(g.notch)), kRow);
  right_->setGeometry(static_cast<int>(std::round(side.side + g.notch)), 0, static_cast<int>(std::round(side.side)),
                      kRow);
  // Tabs that left the header are dropped; the rest are re-parented to their side.
  std::set<int> shown(g.row.left.begin(), g.row.left.end());
  // Both sides go into one set before anything is dropped, so a tab that changes sides keeps its
  // button.
  shown.insert(g.row.right.begin(), g.row.right.end());
  nimbarDropUnlisted(tabs_, shown);
  placeLeft(g, motion);
  placeRight(g, motion);
}

void NimbarHeaderRow::placeLeft(const NimbarPanelGeometry& g, const NimbarShellProgress& motion) {
  const auto side = nimbarHeaderSide(g.header.panelWidth, g.notch);
  double x = side.lead + nimbarExpandedShoulder + nimbarHeaderSlideOffset(motion, g.cat.compact, g.cat.expanded);
  for (int tab : g.row.left) {
    auto* b = ensureTab(tab);
    // Qt hides a widget when its parent changes, so the show() below is needed even for a button
    // that was visible before.
    if (b->parentWidget() != left_) b->setParent(left_);
    b->configure(side.narrow, std::nullopt);
    const QSize size = b->sizeHint();
    b->setProperty("nimbarFrameId", QString("e-%1").arg(tab));
    b->setGeometry(centredIn(x, size.width(), size.height()));
    b->show();
    x += size.width() + side.spacing;
  }
  if (auto* fitting = dynamic_cast<NimbarHeaderFitting*>(meters_))
    fitting->fitHeaderWidth(nimbarHeaderMeterBudget(g.header, g.row.left, nimbarSymbolInks()));
  // The clean-up button only while sessions are not cleaned up by themselves.
  if (launch_)
    if (auto* cleanup = launch_->findChild<QWidget*>("nimbar-agent-cleanup"))
      cleanup->setVisible(model_.pref->agentIdleCleanup == 0);
  for (QWidget* extra : {meters_, launch_}) {
    if (!extra) continue;
    const bool wanted = extra == meters_ || g.header.launchControls;
    extra->setVisible(wanted);
    if (!wanted) continue;
    // Applies pending layout changes now, such as the clean-up button just shown or hidden, so
    // that sizeHint() reflects them.
    if (auto* layout = extra->layout()) layout->activate();
    const QSize size = extra->sizeHint();
    // The inset of 6 or 2 shifts the widget but is not added to x. With x = 100, spacing 8 and
    // meters 50 wide, the meters sit at 106, x becomes 158 and the launch buttons sit at 160.
    extra->setGeometry(centredIn(x + (extra == meters_ ? 6 : 2), size.width(), size.height()));
    x += size.width() + side.spacing;
  }
}

// An open quota detail takes the whole right side; otherwise the side is the
// button row: the tip, the tabs and the buttons.
bool NimbarHeaderRow::showsQuotaDetail() const {
  if (!quotaDetail_) return false;
  const auto& source = *model_.quotaDetail;
  if (!source) return false;
  const auto quotas = model_.quotaMeters();
  return std::any_of(quotas.begin(), quotas.end(), [&](const AgentQuota& q) { return q.source == *source; });
}

// The row leaves fading and moving toward the trailing edge, and enters
// fading in where it stands; with reduced motion it goes and comes at once.
void NimbarHeaderRow::showButtonRow(bool shown) {
  // Every layout pass ends up here through placeRight, so without this return a running fade would
  // start over on each pass.
  if (shown == buttonsShown_) return;
  buttonsShown_ = shown;
  buttonsMotion_->stop();
  if (model_.rm()) return moveButtonRow(shown ? 1 : 0);
  if (!buttonsFade_) {
    buttonsFade_ = new QGraphicsOpacityEffect(buttons_);
    buttons_->setGraphicsEffect(buttonsFade_);
  }
  buttonsMotion_->setDuration(static_cast<int>(std::ceil(nimbarAnimationEnd(nimbarQuotaDetailMotion) * 1000)));
  // A row that has finished leaving is hidden, so it must be shown before it can fade in. The
  // animation starts before moveButtonRow is called, which would otherwise find it resting and
  // drop the effect.
  buttons_->show();
  buttonsMotion_->start();
  moveButtonRow(shown ? 0 : 1);
}

// presence: 1 for the row in place, 0 for the row gone.
void NimbarHeaderRow::moveButtonRow(double presence) {
  const bool resting = buttonsMotion_->state() != QAbstractAnimation::Running;
  // Only a leaving row is displaced: 200 pixels wide at presence 0.25, it sits (1 - 0.25) * 200 =
  // 150 pixels to the right. An entering row stays at 0 and only fades.
  buttonsOffset_ = buttonsShown_ ? 0 : (1 - presence) * buttons_->width();
  buttons_->move(qRound(buttonsOffset_), 0);
  if (buttonsFade_) nimbarSetFadeOpacity(*buttonsFade_, presence);
  if (resting) {
    if (buttonsFade_) buttons_->setGraphicsEffect(nullptr);  // deletes it
    buttonsFade_ = nullptr;
    buttonsOffset_ = 0;
    buttons_->move(0, 0);
    buttons_->setVisible(buttonsShown_);
  }
}

void NimbarHeaderRow::placeRight(const NimbarPanelGeometry& g, const NimbarShellProgress& motion) {
  const double side = nimbarHeaderSide(g.header.panelWidth, g.notch).side;
  const bool detail = showsQuotaDetail();
  if (quotaDetail_) {
    const double lead = g.notch == 0 ? 4 : 10;
    quotaDetail_->setGeometry(centredIn(lead, std::max(0.0, side - lead - nimbarExpandedShoulder - 8), 26));
  }
  // Keeps the offset of a running exit, so a layout in mid-motion does not snap the row back. The
  // width is set before showButtonRow, because the exit offset is a share of it.
  buttons_->setGeometry(qRound(buttonsOffset_), 0, static_cast<int>(std::round(side)), kRow);
  showButtonRow(!detail);
  const double gap = g.row.gap;
  double x = g.row.start;
  const double tipLead = g.notch == 0 ? 4 : 8;
  // The hint gets what is left before the first tab: with a notch and a row starting at 100 it
  // spans 8 to 100, and a start of 8 or less gives it width 0.
  tip_->setGeometry(centredIn(tipLead, std::max(0.0, x - tipLead), 16));
  tip_->setVisible(!tip_->text().isEmpty());
  for (int tab : g.row.right) {
    auto* b = ensureTab(tab);
    if (b->parentWidget() != buttons_) b->setParent(buttons_);
    b->configure(nimbarHeaderSide(g.header.panelWidth, g.notch).narrow, gap);
    // x advances by the unrounded width and only the placed rectangle is rounded, so errors do not
    // add up: tabs 30.4 wide from 0 start at 0, 30 and 61. The slide stays out of x, so one tab's
    // slide does not push the next.
    const double width = b->exactWidth();
    QPointF slide;
    if (auto slot = g.tabSlots.find(tab); slot != g.tabSlots.end())
      slide = nimbarTabSlideOffset(motion, slot->second.compact, slot->second.expanded, false);
    b->setProperty("nimbarFrameId", QString("e-%1").arg(tab));
    b->setGeometry(centredIn(x + slide.x(), width, b->sizeHint().height()).translated(0, qRound(slide.y())));
    b->show();
    x += width;
  }
  auto place = [&](QWidget* w, double width) {
    w->setGeometry(centredIn(x, width, 26));
    w->show();
    x += width;
  };
  // nimbarHeaderButtonSymbols puts the cup first under the same condition, which is why front() is
  // this button's symbol below. The two must change together, as must the order of the buttons
  // that follow.
  const bool keepAwake = keepAwake_ && !model_.tabShown(5);
  if (keepAwake_) keepAwake_->setVisible(keepAwake);
  if (keepAwake) place(keepAwake_, gap + nimbarHeaderButtonInk(g.buttonSymbols.front()).width);
  for (NimbarHeaderSymbolButton* button : {static_cast<NimbarHeaderSymbolButton*>(sound_), settings_}) {
    button->setGap(gap);
    place(button, button->inkWidth() + gap);
  }
  catChat_->setVisible(*model_.tab == nimbarCatTab);
  if (*model_.tab == nimbarCatTab) {
    catChat_->setGap(gap);
    place(catChat_, catChat_->inkWidth() + gap);
  }
  // The dragged tab rides above its neighbours.
  for (auto& [tab, b] : tabs_)
    if (b->dragged()) {
      // The offset is added after this pass has set the tab's geometry afresh, so it does not pile
      // up from one layout to the next. dragged() has to imply that tabDrag holds a value. raise()
      // works among siblings, that is, within the tab's own side.
      const auto& drag = **model_.tabDrag;
      b->move(b->pos() + QPoint(qRound(drag.offset.width()), qRound(drag.offset.height())));
      b->raise();
    }
}

}  // namespace nimbar

/*
 * Lays out and paints the collapsed bar: a left wing, a notch and a right wing, with an optional
 * event row below. layoutBar stores the geometry, sizes the three parts, then places the glyphs,
 * the cup and the row; paintEvent later draws the status text and the minutes or meeting dot from
 * the rectangles that layout left behind. Tab glyphs are created when first listed and may move
 * between wings. They read their state from the shared model, and refresh updates them without
 * moving anything.
 */
#include "panel/views/collapsed_bar.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/pixel_glyph.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/view_slots.h"
#include "panel/views/compact_badge.h"
#include "panel/views/view_gray.h"
#include "panel/views/view_helpers.h"
#include "panel/views/view_metrics.h"
#include "model/tabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <set>

namespace nimbar {

namespace {

constexpr double kCatWidth = nimbarCompactGlyphPx * agentCatColumns;  // 22
constexpr double kTabGap = 20;

// Grows outwards to whole pixels so nothing is cut off: x 10.5 with width 9 becomes 10 to 20.
// Neighbouring boxes may therefore overlap by a pixel.
QRect rounded(const QRectF& r) { return r.toAlignedRect(); }

// The collapsed bar on the accessibility bus: a button that opens the
// panel, as a click on the bar does, and says that it can be expanded.
class CompactContentAccessible : public QAccessibleWidget {
 public:
  CompactContentAccessible(NimbarCompactContent* bar, NimbarModel& model)
      : QAccessibleWidget(bar, QAccessible::Button), model_(model) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral("Zarn Nimbar");
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = *model_.open;
    s.collapsed = !*model_.open;
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  // Queued as a click is: opening rebuilds the views the bridge may still be
  // reading.
  void doAction(const QString& name) override {
    // Other action names go to the base class, which still offers its own in actionNames.
    if (name != pressAction()) return QAccessibleWidget::doAction(name);
    // The call captures the model, not this interface, which may be gone when it runs. Having the
    // widget as context drops the call if the bar is destroyed first, and `open` is checked again
    // at that point because the panel may have opened meanwhile.
    QMetaObject::invokeMethod(
        widget(), [model = &model_] { if (!*model->open) model->revealFromCompact(false); }, Qt::QueuedConnection);
  }

 private:
  NimbarModel& model_;
};

QAccessibleInterface* compactContentAccessible(const QString& key, QObject* object) {
  auto* bar = qobject_cast<NimbarCompactContent*>(object);
  // Qt asks factories with the names of base classes too; answering only for the object's own
  // class name leaves the other keys to other factories.
  if (!bar || key != QLatin1String(object->metaObject()->className())) return nullptr;
  return new CompactContentAccessible(bar, bar->model());
}

}  // namespace

NimbarCompactTabGlyph::NimbarCompactTabGlyph(NimbarModel& model, int tab, QWidget* parent)
    : QAbstractButton(parent), model_(model), tab_(tab) {
  setFocusPolicy(Qt::NoFocus);
  setProperty("nimbarFrameId", QString("c-%1").arg(tab));
  if (tab == nimbarCoffeeTab) {
    setObjectName("nimbar-coffee-toggle");
    connect(this, &QAbstractButton::clicked, this, [this] { model_.clickTab(nimbarCoffeeTab); });
  } else {
    // Not a control of its own: a click opens the panel through the bar, on
    // the tab under the pointer. A screen reader's Press does the same.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (*model_.open) return;
      // Set before the reveal, so the tab to open on is already in place when the model starts
      // opening.
      model_.compactHoverTab = tab_;
      model_.revealFromCompact(false);
    });
  }
  refresh();
}

bool NimbarCompactTabGlyph::dragged() const {
  const auto& drag = *model_.tabDrag;
  // Both the tab and the compact flag must match, so a drag of the same tab without that flag
  // leaves this glyph where it is.
  return drag && drag->tab == tab_ && drag->compact;
}

std::optional<std::string> NimbarCompactTabGlyph::symbol() const {
  if (tab_ == 1 && model_.snapshot->timer) return nimbarFocusSymbol(model_.timerLevel());
  return std::nullopt;
}

QColor NimbarCompactTabGlyph::color() const {
  const auto& timer = model_.snapshot->timer;
  if (tab_ != 1 || !timer) return model_.fg();
  // Paused wins over the mode: a paused focus round is grey, a running one takes the foreground
  // colour, and any other running mode is cyan.
  if (timer->status == "paused") return kGray;
  return timer->mode == "focus" ? model_.fg() : nimbarColors().cyan;
}

void NimbarCompactTabGlyph::refresh() {
  const auto& timer = model_.snapshot->timer;
  if (tab_ == 1 && timer) {
    // Minutes left, never below 0 (an overdue timer reads 0, like the right wing).
    const double minutes = std::max(0.0, std::ceil(*model_.remainingMs / 60000));
    // Rounding up keeps a started minute visible: 61,000 ms reads 2, and the last second still
    // reads 1.
    const std::string n = std::to_string(static_cast<long long>(minutes));
    setAccessibleName(timer->status == "paused" ? LQ("专注已暂停，剩 " + n + " 分钟", "Focus paused, " + n + " min left")
                                                : LQ("剩 " + n + " 分钟", n + " min left"));
  } else {
    setAccessibleName(nimbarTabName(tab_));
  }
  // While the keep-awake glyph toggles keep-awake, a screen reader hears
  // whether it is on as its checked state.
  const bool toggle = tab_ == nimbarCoffeeTab && !*model_.coffeeAdvanced;
  // Checkable has to come first, since Qt ignores setChecked(true) on a button that is not
  // checkable. A click also flips a checkable button by itself, so this brings it back to the
  // model's state.
  setCheckable(toggle);
  setChecked(toggle && keepingAwake(model_));
  update();
}

QSize NimbarCompactTabGlyph::sizeHint() const {
  // The box is at least 4 wider than the icon and 4 higher than its 14, leaving a margin around
  // it. The placing code subtracts half the extra width again.
  return QSize(static_cast<int>(std::ceil(nimbarTabGlyphWidth(tab_))) + 4, 18);
}

void NimbarCompactTabGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (dragged()) {
    // Applied to the painter before the icon is drawn, so that the icon takes on the look.
    nimbarApplyDragLook(p, bounds);
  }
  const double w = nimbarTabGlyphWidth(tab_);
  const QRectF icon((bounds.width() - w) / 2, (bounds.height() - 14) / 2, w, 14);
  nimbarPaintTabIcon(p, tab_, color(), symbol(), icon);
  if (tab_ == 1 && *model_.meetingSoon) {
    p.setPen(Qt::NoPen);
    p.setBrush(nimbarColors().info);
    p.drawEllipse(QRectF(icon.right() - 4 + 3, icon.top() - 2, 4, 4));
  }
}

NimbarCompactContent::NimbarCompactContent(NimbarModel& model, const NimbarViewSlots& viewSlots, QWidget* parent)
    : QWidget(parent), model_(model), slots_(viewSlots) {
  setObjectName("nimbar-collapsed");
  // A static initialiser runs once per process, so further bars do not install the factory again.
  static const bool accessible = [] {
    QAccessible::installFactory(compactContentAccessible);
    return true;
  }();
  (void)accessible;
  leftWing_ = new QWidget(this);
  notch_ = new QWidget(this);
  notch_->setAttribute(Qt::WA_TransparentForMouseEvents);
  notch_->setProperty("nimbarFrameId", QString("c-notch"));
  rightWing_ = new QWidget(this);
  rightWing_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The bar paints its texts itself, underneath these child widgets, so the wings must not cover
  // them with a background.
  for (QWidget* w : {leftWing_, rightWing_}) w->setAttribute(Qt::WA_NoSystemBackground);
  glyph_ = new PixelGlyph("bot", model_.stateColor(), nimbarCompactGlyphPx, leftWing_);
  glyph_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // An empty slot makes no cup, which is why placeLeftWing tests cup_ before using it.
  if (slots_.coffeeCup) cup_ = slots_.coffeeCup(model_, leftWing_);
}

NimbarCompactTabGlyph* NimbarCompactContent::ensureTab(int tab) {
  // The reference is to the map's own entry, so a new glyph is stored as it is made. It starts in
  // the left wing; placeRightWing moves it over when needed.
  auto& glyph = tabs_[tab];
  if (!glyph) glyph = new NimbarCompactTabGlyph(model_, tab, leftWing_);
  return glyph;
}

double NimbarCompactContent::badgeOverflow() const {
  const auto& p = geometry_.presentation;
  return p && p->badge ? nimbarCompactBadgeExtra(*p->badge) : 0;
}

void NimbarCompactContent::refresh() {
  for (auto& [tab, glyph] : tabs_) glyph->refresh();
  update();
}

QString NimbarCompactContent::minutesText() const {
  // An empty text means there are no minutes to show here, and paintEvent then considers the
  // meeting dot instead.
  if (!model_.snapshot->timer || model_.focusOnCompactBar()) return {};
  const double minutes = std::max(0.0, std::ceil(*model_.remainingMs / 60000));
  return QString::number(static_cast<long long>(minutes));
}

void NimbarCompactContent::layoutBar(const NimbarPanelGeometry& g, const NimbarShellProgress& motion) {
  // Stored first because badgeOverflow reads geometry_ during the placing below, and paintEvent
  // reads it after.
  geometry_ = g;
  const auto wings = g.presentation ? g.presentation->wings : NimbarCompactWings{30, 30};
  const double notch = g.compactNotch.value_or(0);
  // Splits any shortfall from the minimum width evenly between the wings. With a minimum of, say,
  // 200 and 160 in use, each wing gains 20; at or above the minimum the pad is 0.
  const double pad = std::max(0.0, nimbarCompactMinWidth - (notch + wings.left + wings.right)) / 2;
  const double height = g.compactHeight;
  // Resets the height to the bar alone; placeEventPeek runs later and adds the row's height again
  // if a row is shown.
  resize(static_cast<int>(std::round(g.collapsedWidth)), static_cast<int>(std::round(height)));
  leftWing_->setGeometry(rounded(QRectF(0, 0, wings.left + pad, height)));
  notch_->setGeometry(rounded(QRectF(wings.left + pad, 0, notch, height)));
  rightWing_->setGeometry(rounded(QRectF(wings.left + pad + notch, 0, wings.right + pad, height)));
  // What stands beside the cat moves with it while the panel opens.
  const double catShift = nimbarTabSlideOffset(motion, g.cat.compact, g.cat.expanded, true).x();
  // Holds the tabs of both wings, so a glyph that changes sides still counts as listed and is
  // reused. Without tabs the set stays empty and no glyph is listed.
  std::set<int> shown;
  if (g.presentation && g.presentation->tabs) {
    shown.insert(g.presentation->tabs->left.begin(), g.presentation->tabs->left.end());
    shown.insert(g.presentation->tabs->right.begin(), g.presentation->tabs->right.end());
  }
  nimbarDropUnlisted(tabs_, shown);
  placeLeftWing(g, catShift);
  placeRightWing(g, motion);
  placeEventPeek(g);
  update();
}

// While a calendar event is near, its row hangs under the bar. It fades in
// and out over 0.2 s (at once with reduced motion); a newer notice replaces
// the row.
void NimbarCompactContent::placeEventPeek(const NimbarPanelGeometry& g) {
  const auto& wanted = *model_.eventPeek;
  const bool shown = slots_.eventPeek && wanted.has_value();
  if (peek_ && (!shown || peekShown_ != wanted)) {
    QWidget* leaving = peek_;
    // Cleared before the fade starts, so later layouts no longer touch the leaving row and a new
    // one can be made at once. The row is deleted by the fade's callback.
    peek_ = nullptr;
    peekShown_.reset();
    nimbarFade(leaving, false, model_.rm(), [leaving] { leaving->deleteLater(); });
  }
  if (!shown) return;
  // The row is made and faded in once per notice; later layouts with the same notice only position
  // it.
  if (!peek_) {
    peek_ = slots_.eventPeek(model_, this);
    peekShown_ = wanted;
    peek_->show();
    nimbarFade(peek_, true, model_.rm(), nullptr);
  }
  const int top = static_cast<int>(std::round(g.compactHeight));
  peek_->setGeometry(0, top, width(), peek_->sizeHint().height());
  // The bar must grow to contain the row, because a child is clipped to its parent: a 32 high bar
  // with a 24 high row becomes 56.
  resize(width(), top + peek_->height());
}

void NimbarCompactContent::placeLeftWing(const NimbarPanelGeometry& g, double catShift) {
  const double height = g.compactHeight;
  const std::string kind = model_.collapsedGlyph();
  // For "bot" this glyph is hidden, yet kCatWidth stays reserved in the positions below whatever
  // the kind.
  glyph_->setVisible(kind != "bot");
  if (kind != "bot") {
    glyph_->setKind(kind);
    glyph_->setColor(model_.stateColor());
    glyph_->move(qRound(nimbarCompactLeadingInset), qRound((height - 16) / 2));
  }
  const auto& p = g.presentation;
  const double overflow = badgeOverflow();
  // Needs the cup widget, the model's badge and an "awake" entry in the extras, whose width is
  // part of extrasWidth.
  const bool cupShown = cup_ && p && model_.coffeeBadge() &&
                        std::find(p->extras.begin(), p->extras.end(), "awake") != p->extras.end();
  if (cup_) {
    cup_->setVisible(cupShown);
    if (cupShown) {
      const QSize size = cup_->sizeHint();
      cup_->setGeometry(rounded(QRectF(nimbarCompactLeadingInset + kCatWidth + overflow + 4 + catShift,
                                       (height - size.height()) / 2 + 1, size.width(), size.height())));
    }
  }
  const double extras = p ? p->extrasWidth : 0;
  // With no overflow and extras of 20, the status starts at the inset plus 50. A status 40 wide
  // ends at plus 90, and the first tab's icon starts at plus 110, which leaves kTabGap between
  // them.
  const double statusX = nimbarCompactLeadingInset + kCatWidth + overflow + extras + 8 + catShift;
  // If the start lies past the wing's edge the width is negative; paintEvent sees an empty
  // rectangle and skips the text.
  statusRect_ = p && p->status ? QRectF(statusX, 0, leftWing_->width() - statusX, height) : QRectF();
  double cart = overflow + extras;
  // Measured in the font paintEvent draws with; the two must stay the same or the tabs drift from
  // the text.
  if (p && p->status) cart += QFontMetricsF(nimbarCompactStatusFont()).horizontalAdvance(QString::fromStdString(*p->status)) + 8;
  double x = nimbarCompactLeadingInset + kCatWidth + cart + kTabGap + catShift;
  if (!p || !p->tabs) return;
  for (int tab : p->tabs->left) {
    auto* glyph = ensureTab(tab);
    // Changing the parent hides a widget, hence the show() below.
    if (glyph->parentWidget() != leftWing_) glyph->setParent(leftWing_);
    const QSize size = glyph->sizeHint();
    const double w = nimbarTabGlyphWidth(tab);
    const QPointF drag = dragShift(*glyph);
    // `x` is the icon's left edge, not the box's. An icon 16 wide has a box 20 wide that starts at
    // x - 2, and the next icon starts 36 further on.
    glyph->setGeometry(rounded(QRectF(x - (size.width() - w) / 2 + drag.x(), (height - size.height()) / 2 + drag.y(),
                                      size.width(), size.height())));
    glyph->show();
    if (glyph->dragged()) glyph->raise();
    x += w + kTabGap;
  }
}

// A glyph being dragged follows the pointer, in either wing.
QPointF NimbarCompactContent::dragShift(const NimbarCompactTabGlyph& glyph) const {
  // This check also guards the dereference below: dragged() is true only while tabDrag holds a
  // value.
  if (!glyph.dragged()) return {};
  const QSizeF offset = (*model_.tabDrag)->offset;
  return {offset.width(), offset.height()};
}

void NimbarCompactContent::placeRightWing(const NimbarPanelGeometry& g, const NimbarShellProgress& motion) {
  const double height = g.compactHeight;
  const auto& p = g.presentation;
  // Kept even when the wing has no tabs, since that is when paintEvent draws the minutes or the
  // dot in it.
  rightRect_ = QRectF(rightWing_->geometry());
  if (!p || !p->tabs || p->tabs->right.empty()) return;
  double x = rightWing_->width() - nimbarCompactTrailingInset;
  const auto& right = p->tabs->right;
  // Runs from the last tab to the first, because positions are measured leftwards from the
  // trailing inset.
  for (auto it = right.rbegin(); it != right.rend(); ++it) {
    auto* glyph = ensureTab(*it);
    if (glyph->parentWidget() != rightWing_) glyph->setParent(rightWing_);
    const QSize size = glyph->sizeHint();
    const double w = nimbarTabGlyphWidth(*it);
    // Each glyph here slides by its own slot, unlike the left wing's, which share the cat's shift.
    // A tab without a slot does not slide.
    QPointF slide;
    if (auto slot = g.tabSlots.find(*it); slot != g.tabSlots.end())
      slide = nimbarTabSlideOffset(motion, slot->second.compact, slot->second.expanded, true);
    slide += dragShift(*glyph);
    glyph->setGeometry(rounded(QRectF(x - w - (size.width() - w) / 2 + slide.x(),
                                      (height - size.height()) / 2 + slide.y(), size.width(), size.height())));
    glyph->show();
    if (glyph->dragged()) glyph->raise();
    x -= w + kTabGap;
  }
  // The keep-awake glyph takes clicks, so the wing must let them through.
  rightWing_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void NimbarCompactContent::paintEvent(QPaintEvent* event) {
  const auto& p = geometry_.presentation;
  // A repaint of something above the glyphs (the cat) that misses both
  // texts leaves them as they are; a glyph may overhang its box a little.
  const QRect area = event->rect();
  const auto touches = [&](const QRectF& box) { return area.intersects(box.toAlignedRect().adjusted(-2, -2, 2, 2)); };
  const bool status = p && p->status && !statusRect_.isEmpty() && touches(statusRect_);
  // Tabs in the right wing take the place of both the minutes and the dot.
  const bool rightWing = !(p && p->tabs && !p->tabs->right.empty()) && touches(rightRect_);
  if (!status && !rightWing) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (status) {
    painter.save();
    // Keeps a long status inside the left wing, off the notch. The left wing starts at the bar's
    // origin, so statusRect_ fits both coordinate systems.
    painter.setClipRect(QRectF(leftWing_->geometry()));
    QColor ink = model_.fg();
    ink.setAlphaF(0.9);
    painter.setPen(ink);
    painter.setFont(nimbarCompactStatusFont());
    painter.drawText(statusRect_, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(*p->status));
    painter.restore();
  }
  if (!rightWing) return;
  const QString minutes = minutesText();
  // Uses the same trailing inset as the tab glyphs, so the text and the dot end where the last
  // icon would.
  const QRectF wing = rightRect_.adjusted(0, 0, -nimbarCompactTrailingInset, 0);
  // Minutes take precedence, so a near meeting shows its dot here only when there are none.
  if (!minutes.isEmpty()) {
    painter.setPen(model_.stateColor());
    painter.setFont(nimbarFont(11, QFont::DemiBold, NimbarFontDesign::Monospaced));
    painter.drawText(wing, Qt::AlignRight | Qt::AlignVCenter, minutes);
  } else if (*model_.meetingSoon) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(nimbarColors().info);
    painter.drawEllipse(QRectF(wing.right() - 6, wing.center().y() - 3, 6, 6));
  }
}

}  // namespace nimbar

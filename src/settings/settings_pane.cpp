/*
 * Shows the current section as a scrolling page, with a toolbar for moving back and forward
 * through the visited sections. The widgets here hold little state of their own: they listen to
 * the shared NimbarSettingsState, whose signals rebuild the page, show an error, start a scroll or
 * refresh the buttons. Scrolling works in both directions: a request moves the pane to a group,
 * and a scroll by hand reports the group now in view back to the state. While a request's
 * animation runs that report is held back, so the two do not fight over the highlight.
 */
#include "settings/settings_pane.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/views/shell_animator.h"
#include "settings/settings_pages.h"
#include "settings/settings_metrics.h"
#include "settings/settings_palette.h"
#include "settings/settings_state.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {
namespace M = NimbarSettingsMetrics;

namespace {

// Empty until a factory is set, in which case the pane uses the built-in pages.
NimbarSettingsPageFactory& pageFactory() {
  static NimbarSettingsPageFactory factory;
  return factory;
}

constexpr int heroBadge = 52;

// A requested scroll: the outline highlight stays for 0.6 s; the pane moves
// 0.05 s after the request, over 0.25 s, slow at both ends.
constexpr int scrollPinMs = 600;
const NimbarAnimation scrollCurve = NimbarAnimation::curve(0.25, 0.05, {0.42, 0}, {0.58, 1});

// Measuring and painting both wrap the summary in this rectangle, so they break lines alike. The
// height of 10000 only keeps the text from being bounded from below; the margins are 24 on each
// side.
QRectF summaryRect(int width, int top) { return QRectF(24, top, width - 48, 10000); }

}  // namespace

void setNimbarSettingsPageFactory(NimbarSettingsPageFactory factory) { pageFactory() = std::move(factory); }

NimbarSettingsHero::NimbarSettingsHero(NimbarSettingsSection section, QWidget* parent)
    : QWidget(parent), section_(section) {
  // The name uses the section's id, which stays the same in either language, while the accessible
  // texts stand in for words that are painted and not held by any label.
  setObjectName("nimbar-settings-hero-" + nimbarSettingsSectionId(section));
  setAccessibleName(nimbarSettingsSectionTitle(section));
  setAccessibleDescription(nimbarSettingsSectionSummary(section));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize NimbarSettingsHero::sizeHint() const { return {M::card, heightForWidth(M::card)}; }

// Adds up the same steps paintEvent walks through, so a change to one needs the same change in the
// other. With a title 27 high and a summary 16 high this gives 22 + 52 + 8 + 27 + 8 + 16 + 22 =
// 155. Without a summary its gap of 8 is dropped too.
int NimbarSettingsHero::heightForWidth(int width) const {
  const QFontMetrics title(nimbarFont(22, QFont::Bold));
  int h = 22 + heroBadge + 8 + title.height();
  const QString summary = nimbarSettingsSectionSummary(section_);
  if (!summary.isEmpty()) {
    const QFontMetrics fm(nimbarFont(13));
    h += 8 + fm.boundingRect(summaryRect(width, 0).toRect(), Qt::AlignHCenter | Qt::TextWordWrap, summary).height();
  }
  return h + 22;
}

void NimbarSettingsHero::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), M::cardRadius, M::cardRadius);
  p.fillPath(card, colors.card);
  int y = 22;
  nimbarPaintSettingsIcon(p, QRectF((width() - heroBadge) / 2.0, y, heroBadge, heroBadge), section_);
  y += heroBadge + 8;
  p.setFont(nimbarFont(22, QFont::Bold));
  p.setPen(colors.primary);
  // The title gets a single line's height and does not wrap, which is what heightForWidth counts
  // for it.
  const int titleHeight = p.fontMetrics().height();
  p.drawText(QRectF(24, y, width() - 48, titleHeight), Qt::AlignCenter, nimbarSettingsSectionTitle(section_));
  y += titleHeight + 8;
  p.setFont(nimbarFont(13));
  p.setPen(colors.secondary);
  p.drawText(summaryRect(width(), y), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
             nimbarSettingsSectionSummary(section_));
}

NimbarSettingsPane::NimbarSettingsPane(NimbarModel* model, QWidget* parent)
    : QScrollArea(parent), model_(model), scrollMotion_(new QVariantAnimation(this)) {
  setObjectName("nimbar-settings-pane");
  scrollMotion_->setObjectName("nimbar-settings-scroll-motion");
  // The animation serves as a clock: scrollStep reads its current time and ignores the 0 to 1
  // value. It runs for the full hold of 600 ms although the movement is over after 300 ms.
  scrollMotion_->setDuration(scrollPinMs);
  scrollMotion_->setStartValue(0.0);
  scrollMotion_->setEndValue(1.0);
  connect(scrollMotion_, &QVariantAnimation::valueChanged, this, &NimbarSettingsPane::scrollStep);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { width: 6px; background: transparent; }"
      "QScrollBar::handle:vertical { background: rgba(128,128,128,110); border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }");
  viewport()->setAutoFillBackground(false);
  auto& state = NimbarSettingsState::shared();
  connect(&state, &NimbarSettingsState::sectionChanged, this, &NimbarSettingsPane::rebuild);
  connect(&state, &NimbarSettingsState::scrollRequested, this, &NimbarSettingsPane::scrollRequested);
  connect(&state, &NimbarSettingsState::errorChanged, this, &NimbarSettingsPane::showNotice);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &NimbarSettingsPane::trackAnchors);
  // Has to come after scrollMotion_ is set up, since rebuild stops it, and gives the pane its
  // first page without waiting for a signal.
  rebuild();
}

// Replaces the whole page, also when the section is unchanged. Stopping the motion first is enough
// to drop a scroll meant for the old page: scrollStep does nothing while it is stopped, and the
// next request overwrites the old target.
void NimbarSettingsPane::rebuild() {
  const auto section = NimbarSettingsState::shared().section();
  scrollMotion_->stop();
  retirePage();
  // Made without a parent; setWidget below hands it to the scroll area.
  content_ = new QWidget;
  content_->setObjectName("nimbar-settings-page-" + nimbarSettingsSectionId(section));
  content_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(M::padding, 0, M::padding, M::padding);
  column->setSpacing(M::sectionGap);
  // The notice belongs to the page and is made anew with it, so showNotice has to run again before
  // rebuild ends or a standing error would vanish on a section switch.
  notice_ = new QLabel(content_);
  notice_->setObjectName("nimbar-settings-error");
  notice_->setWordWrap(true);
  notice_->setFont(nimbarFont(11));
  notice_->setContentsMargins(10, 0, 0, 0);
  notice_->setStyleSheet("color: #FF3B30;");
  if (section != NimbarSettingsSection::about) column->addWidget(new NimbarSettingsHero(section, content_));
  column->addWidget(notice_);
  QWidget* page = nullptr;
  // A factory that is set replaces the built-in pages entirely: when it returns null the section
  // stays without a page, and it is called even with a null model.
  if (pageFactory()) page = pageFactory()(section, model_);
  else if (model_) page = nimbarSettingsPage(section, model_);
  if (page) column->addWidget(page);
  // The pane stretches its content to the viewport, and this takes up the spare height so that a
  // short page stays at the top.
  column->addStretch(1);
  setWidget(content_);
  content_->setAutoFillBackground(false);  // setWidget turns it on
  showNotice();
  // A new page opens at its top with no group there yet: the reset is no
  // scroll of the user's, and the page is not laid out to be measured.
  const QSignalBlocker quiet(verticalScrollBar());
  verticalScrollBar()->setValue(0);
}

// The old page leaves the pane at once but is deleted only once the event
// that switched the section is over (a press, a key, a screen reader's
// action): code further up that event's stack, and a screen reader that is
// still reading the page, never meet a freed widget. Hiding it first lets its
// text rows commit their drafts and takes it off the accessibility bus.
void NimbarSettingsPane::retirePage() {
  // The first rebuild, called from the constructor, has no page to retire.
  if (!content_) return;
  // Hiding may run code that raises an error, and showNotice uses notice_ without a null check, so
  // the pointers are cleared only afterwards.
  content_->hide();
  // takeWidget passes ownership to the caller, so the old page has to be deleted here.
  if (QWidget* old = takeWidget()) old->deleteLater();
  content_ = nullptr;
  notice_ = nullptr;
}

void NimbarSettingsPane::showNotice() {
  const QString& error = NimbarSettingsState::shared().error();
  notice_->setText(error);
  notice_->setAccessibleName(error);
  notice_->setVisible(!error.isEmpty());
}

// Offsets count from the top edge of the viewport. With the bar at 420, a group 500 down the page
// gives 80 and one at 300 gives -120, meaning its top has scrolled out of view. If two visible
// widgets carry the same anchor, the one found later wins.
NimbarSettingsAnchors NimbarSettingsPane::anchorPositions() const {
  NimbarSettingsAnchors positions;
  if (!content_) return positions;
  for (auto* w : content_->findChildren<QWidget*>()) {
    const QString anchor = w->property("nimbarAnchor").toString();
    if (anchor.isEmpty() || !w->isVisible()) continue;  // not on the page (yet)
    const double top = w->mapTo(content_, QPoint(0, 0)).y() - verticalScrollBar()->value();
    nimbarSettingsReduceAnchors(positions, {{anchor, top}});
  }
  return positions;
}

void NimbarSettingsPane::trackAnchors() {
  auto& state = NimbarSettingsState::shared();
  // Sections without an outline have nothing to highlight, which also spares the walk over the
  // page's widgets at each scroll step.
  if (nimbarSettingsSectionOutline(state.section()).isEmpty()) return;
  if (scrollMotion_->state() != QAbstractAnimation::Stopped) return;  // a requested scroll holds the highlight
  state.setCurrent(nimbarSettingsCurrentAnchor(anchorPositions()));
}

void NimbarSettingsPane::scrollRequested() {
  // A request that names no group scrolls nowhere.
  const auto& target = NimbarSettingsState::shared().target();
  if (!target) return;
  // Copied, so that this scroll keeps its own target whatever the state does later.
  scrollTarget_ = *target;
  scrollSpan_.reset();
  // Starting an animation that is already running does nothing in Qt, so without the stop a second
  // request would inherit the first one's clock.
  scrollMotion_->stop();
  scrollMotion_->start();
  // With reduce motion the first step lands.
  if (model_ && model_->rm()) scrollStep();
}

// Runs at each tick of the clock. For a move from 100 to 500, the first 50 ms do nothing, 175 ms
// is the middle of the symmetric curve and sets 100 + 400 * 0.5 = 300, and from 300 ms on the bar
// stands at 500 and the target is cleared.
void NimbarSettingsPane::scrollStep() {
  if (!scrollTarget_ || !content_ || scrollMotion_->state() == QAbstractAnimation::Stopped) return;
  const double seconds = scrollMotion_->currentTime() / 1000.0;
  const double progress = model_ && model_->rm() ? 1 : nimbarAnimationProgress(scrollCurve, seconds);
  if (progress <= 0) return;  // not yet moving
  auto* bar = verticalScrollBar();
  // Measured when the move starts: a page that has just come in is laid out
  // by then.
  if (!scrollSpan_) scrollSpan_ = std::pair(bar->value(), targetOffset());
  const auto [from, to] = *scrollSpan_;
  bar->setValue(from + int(std::lround((to - from) * progress)));
  // Landed: the rest of the hold leaves the page to the user.
  if (progress >= 1) scrollTarget_.reset();
}

// Needs scrollTarget_ to be set, which scrollStep checks before calling. The result is capped at
// the end of the bar: on a page 1000 high in a viewport of 600, a group at 700 gives 400 and so
// does not reach the top.
int NimbarSettingsPane::targetOffset() const {
  auto* bar = verticalScrollBar();
  if (*scrollTarget_ == QLatin1String(nimbarSettingsTopAnchor)) return 0;
  // A titled group of the page carries its title as its object's anchor; a
  // target no group carries scrolls nowhere.
  for (auto* w : content_->findChildren<QWidget*>())
    if (w->property("nimbarAnchor").toString() == *scrollTarget_)
      return std::min(w->mapTo(content_, QPoint(0, 0)).y(), bar->maximum());
  return bar->value();
}

NimbarSettingsToolbarButton::NimbarSettingsToolbarButton(bool back, QWidget* parent)
    : QAbstractButton(parent), back_(back) {
  setObjectName(back ? "nimbar-settings-back" : "nimbar-settings-forward");
  setFixedSize(36, 36);
  // A click leaves the keyboard focus where it was, for instance in a text field of the page.
  setFocusPolicy(Qt::NoFocus);
  retranslate();
}

// The texts are fixed when this runs, so it has to be called again after a language change. The
// key combination is only shown and read out here; nothing in this class binds it.
void NimbarSettingsToolbarButton::retranslate() {
  setText(back_ ? LQ("返回", "Back") : LQ("前进", "Forward"));
  setAccessibleName(text());
  const QString key = back_ ? "Ctrl+[" : "Ctrl+]";
  setAccessibleDescription(key);
  setToolTip(text() + "  " + key);
}

void NimbarSettingsToolbarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  QColor ink = isEnabled() ? colors.primary : colors.secondary;
  if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.5);
  p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF c = QRectF(rect()).center();
  // Mirrors one chevron for both directions: with 1 the tip lies 3 left of the centre, with -1 it
  // lies 3 right of it.
  const double d = back_ ? 1 : -1;
  p.drawPolyline(QPolygonF({c + QPointF(3 * d, -6), c + QPointF(-3 * d, 0), c + QPointF(3 * d, 6)}));
}

NimbarSettingsToolbar::NimbarSettingsToolbar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(M::toolbar);
  auto* row = new QHBoxLayout(this);
  // The left margin is the capsule's offset of 8 plus its inner inset of 2. Together with the
  // spacing of 1 it has to agree with the capsule drawn in paintEvent.
  row->setContentsMargins(8 + 2, 8, 0, 8);
  row->setSpacing(1);
  back_ = new NimbarSettingsToolbarButton(true, this);
  forward_ = new NimbarSettingsToolbarButton(false, this);
  row->addWidget(back_);
  row->addWidget(forward_);
  row->addStretch(1);
  auto& state = NimbarSettingsState::shared();
  connect(back_, &QAbstractButton::clicked, &state, &NimbarSettingsState::goBack);
  connect(forward_, &QAbstractButton::clicked, &state, &NimbarSettingsState::goForward);
  connect(&state, &NimbarSettingsState::historyChanged, this, &NimbarSettingsToolbar::refresh);
  // Sets the first enabled state, as the signal only reports later changes.
  refresh();
}

void NimbarSettingsToolbar::refresh() {
  const auto& state = NimbarSettingsState::shared();
  back_->setEnabled(!state.back().empty());
  forward_->setEnabled(!state.forward().empty());
  update();
}

void NimbarSettingsToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  // The width is 2 + 36 + 1 + 36 + 2 = 77, so the centre lies at 8 + 38.5 = 46.5. The divider then
  // covers 46 to 47, just the gap between the buttons, which span 10 to 46 and 47 to 83.
  const QRectF capsule(8, (height() - 36) / 2.0, 2 + 36 + 1 + 36 + 2, 36);
  QPainterPath shadow;
  shadow.addRoundedRect(capsule.translated(0, 1), 18, 18);
  p.fillPath(shadow, QColor(0, 0, 0, 26));
  QPainterPath path;
  path.addRoundedRect(capsule, 18, 18);
  p.fillPath(path, colors.window);
  QColor divider = colors.primary;
  divider.setAlphaF(0.15);
  p.fillRect(QRectF(capsule.center().x() - 0.5, capsule.center().y() - 9, 1, 18), divider);
}

}  // namespace nimbar

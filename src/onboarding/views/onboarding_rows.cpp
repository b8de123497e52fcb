/*
 * Supplies the painted pieces that the first-run cards share, from boxes and divided lists to
 * progress bars and cross-fading text. No timer runs here: the widgets keep the values they are
 * given, and progress or a fade advances when the owner passes the next one. The text widget
 * stacks two layers that trade roles, so setTexts() can turn the old text into the leaving layer
 * while setFade() carries the change from 0 to 1.
 */
#include "onboarding/views/onboarding_rows.h"

#include "core/gui/colors.h"
#include "onboarding/views/onboarding_agent_grid.h"
#include "onboarding/views/onboarding_colors.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/controls/panel_font.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>

namespace nimbar {

namespace {

constexpr double kAvatarPx = 1.1;  // the brand mark, about 20 pt in its 30 pt tile


// The off state is an empty ring and returns early. Any other state gets a filled disc with a
// tick: white on green when connected, black on near-white otherwise.
void paintMark(QPainter& p, const QRectF& box, NimbarOnboardingAgentState state) {
  p.setPen(Qt::NoPen);
  if (state == NimbarOnboardingAgentState::off) {
    p.setPen(QPen(onboardingWhite(0.3), 1.5));
    p.setBrush(Qt::NoBrush);
    // Drawn one pixel in, because half of the 1.5 pixel pen falls outside the shape and would pass
    // the box.
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
    return;
  }
  p.setBrush(state == NimbarOnboardingAgentState::connected ? QColor::fromRgbF(0.2, 0.8, 0.45) : onboardingWhite(0.95));
  p.drawEllipse(box);
  QPainterPath tick;
  // The points are fractions of the box, so the tick scales with it. In a 20 pixel box at the
  // origin it runs from (5.6, 10) through (9, 13.6) to (14.8, 6.8).
  tick.moveTo(box.left() + box.width() * 0.28, box.center().y());
  tick.lineTo(box.left() + box.width() * 0.45, box.top() + box.height() * 0.68);
  tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
  p.setPen(QPen(state == NimbarOnboardingAgentState::connected ? Qt::white : Qt::black, 1.8, Qt::SolidLine,
                Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

}  // namespace

NimbarOnboardingAgentRow::NimbarOnboardingAgentRow(const NimbarOnboardingAgent& agent,
                                                   NimbarOnboardingAgentState state, QWidget* parent)
    : QAbstractButton(parent), source_(agent.id), state_(state) {
  // Assistive technology hears the tick as the button's checked state (set
  // before the name is announced, which makes the button's accessible view).
  setCheckable(true);
  setText(QString::fromStdString(agent.name));
  setAccessibleName(text());
  // Every state but off counts as checked. The painted mark comes from state_ and not from this
  // flag, so both are set from the same value.
  setChecked(state != NimbarOnboardingAgentState::off);
  setAccessibleDescription(QString::fromStdString(NimbarOnboardingAgentMark::valueText(state)));
  setObjectName(QString::fromStdString("nimbar-onboarding-agent-" + agent.id));
  setCursor(Qt::PointingHandCursor);
}

QSize NimbarOnboardingAgentRow::sizeHint() const { return {440, 50}; }

void NimbarOnboardingAgentRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF avatar(14, (height() - 30) / 2.0, 30, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(onboardingWhite(0.07));
  p.drawRoundedRect(avatar, 8, 8);
  // Fades only the avatar of an agent that is off; the opacity is put back to 1 before the name
  // and the mark are drawn.
  p.setOpacity(state_ == NimbarOnboardingAgentState::off ? 0.55 : 1);
  paintAgentAvatar(p, avatar, source_, AgentStatus::ready, 0, false, kAvatarPx);
  p.setOpacity(1);
  p.setFont(nimbarFont(13, QFont::Medium));
  p.setPen(Qt::white);
  // The name starts at 56, which is the margin of 14, the 30 pixel tile and a gap of 12. It ends
  // 44 pixels before the right edge, 10 short of the mark.
  p.drawText(QRectF(56, 0, width() - 100, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  paintMark(p, QRectF(width() - 14 - 20, (height() - 20) / 2.0, 20, 20), state_);
}

// A stroke with alpha 0, such as Qt::transparent, means no outline. The painter made here ends on
// return, so a caller opens its own only after this call.
void paintOnboardingBox(QWidget* w, double radius, const QColor& fill, const QColor& stroke) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill);
  p.setPen(stroke.alpha() ? QPen(stroke, 1) : Qt::NoPen);
  p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

NimbarOnboardingList::NimbarOnboardingList(QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
}

void NimbarOnboardingList::addRow(QWidget* row) {
  // The cast holds because the constructor installs a QVBoxLayout; replacing that layout would
  // break it.
  auto* box = static_cast<QVBoxLayout*>(layout());
  // The divider goes in ahead of each row but the first, so the list never ends with one.
  if (box->count() > 0) {
    auto* divider = new QWidget;
    divider->setObjectName("nimbar-onboarding-divider");
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, onboardingStroke());
    divider->setPalette(palette);
    auto* indent = new QHBoxLayout;
    // Starts the divider under the row's text, past the 14 pixel margin, the 30 pixel icon and the
    // 12 pixel gap.
    indent->setContentsMargins(56, 0, 0, 0);
    indent->addWidget(divider);
    box->addLayout(indent);
  }
  box->addWidget(row);
}

void NimbarOnboardingList::paintEvent(QPaintEvent*) {
  paintOnboardingBox(this, 12, onboardingRowFill(), onboardingStroke());
}

NimbarOnboardingSceneBars::NimbarOnboardingSceneBars(int scene, double progress, QWidget* parent)
    : QWidget(parent), scene_(scene), progress_(progress) {
  setFixedHeight(3);
}

void NimbarOnboardingSceneBars::setProgress(int scene, double progress) {
  // Callers may repeat the same values freely; only a change causes a repaint.
  if (scene == scene_ && progress == progress_) return;
  scene_ = scene;
  progress_ = progress;
  update();
}

void NimbarOnboardingSceneBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double gap = 5;
  // Four bars share the width left by three gaps: at 415 pixels each is 100 wide.
  const double w = (width() - 3 * gap) / 4;
  for (int i = 0; i < 4; ++i) {
    const QRectF track(i * (w + gap), 0, w, 3);
    p.setBrush(onboardingWhite(0.16));
    p.drawRoundedRect(track, 1.5, 1.5);
    // Scenes already passed are full and later ones empty. With scene 1 at 0.5, the first bar is
    // full, the second half full and the last two show only their track. Progress is not clamped,
    // so it has to be within 0 to 1.
    const double fill = i < scene_ ? 1 : i == scene_ ? progress_ : 0;
    p.setBrush(onboardingWhite(0.9));
    if (fill > 0) p.drawRoundedRect(QRectF(track.left(), 0, w * fill, 3), 1.5, 1.5);
  }
}

NimbarOnboardingSceneText::NimbarOnboardingSceneText(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  shown_ = addLayer();
  leaving_ = addLayer();
  // Begins with no fade underway: the first layer is fully shown and the second hidden.
  setFade(1);
}

NimbarOnboardingSceneText::Layer NimbarOnboardingSceneText::addLayer() {
  Layer layer;
  layer.box = new QWidget(this);
  auto* column = new QVBoxLayout(layer.box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  layer.title = new QLabel(layer.box);
  layer.title->setFont(nimbarFont(18, QFont::DemiBold));
  layer.subtitle = new QLabel(layer.box);
  layer.subtitle->setFont(nimbarFont(12));
  for (QLabel* l : {layer.title, layer.subtitle}) {
    l->setWordWrap(true);
    column->addWidget(l);
  }
  // Keeps the text at the top when the other layer is taller and stretches the shared cell.
  column->addStretch(1);
  // Both layers in the one cell: the leaving text lies under the new one.
  static_cast<QGridLayout*>(layout())->addWidget(layer.box, 0, 0);
  return layer;
}

// Fades through the text colour's alpha, scaled by each label's own strength: at 0.5 the title is
// at 0.5 and the subtitle at 0.33.
void NimbarOnboardingSceneText::setOpacity(const Layer& layer, double opacity) {
  const std::pair<QLabel*, double> inks[] = {{layer.title, 1.0}, {layer.subtitle, 0.66}};
  for (const auto& [label, alpha] : inks) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, onboardingWhite(alpha * opacity));
    label->setPalette(palette);
  }
}

void NimbarOnboardingSceneText::setTexts(const QString& title, const QString& subtitle, bool crossFade) {
  // After the swap the new text is fully transparent, so the caller has to bring setFade() up to 1
  // for it to appear.
  if (crossFade) {
    std::swap(shown_, leaving_);
    shown_.box->raise();
    setFade(0);
  }
  // After a swap this compares with what the reused layer last held, not with the text that is
  // leaving.
  if (shown_.title->text() == title && shown_.subtitle->text() == subtitle) return;
  shown_.title->setText(title);
  shown_.subtitle->setText(subtitle);
  // The heights the layouts up to the window keep are stale now: the card is
  // measured for its window right after (a longer text wraps to more lines).
  for (QWidget* w = shown_.box; w && !w->isWindow(); w = w->parentWidget()) w->updateGeometry();
}

// At 0.25 the new text has a quarter of its strength and the old one three quarters. At 1 the
// leaving layer is hidden, and the layout stops counting its height.
void NimbarOnboardingSceneText::setFade(double fade) {
  setOpacity(shown_, fade);
  setOpacity(leaving_, 1 - fade);
  shown_.box->setVisible(true);
  leaving_.box->setVisible(fade < 1);
}

}  // namespace nimbar

/*
 * Paints agent quotas as a row of small battery meters and as a one-line detail for the quota that
 * is open. A click on a meter or on the detail toggles the source in the model, and both views
 * follow the model's fieldChanged signal instead of calling each other. The row rebuilds its
 * meters when the quotas differ and hides those that do not fit. The detail keeps its own copy of
 * the quota so that it can still draw while it fades out.
 */
#include "panel/usage/quota_views.h"

#include "agents/usage/quota_meter.h"
#include "agents/usage/usage_texts.h"
#include "agents/list/agent_brand.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/views/header_layout.h"
#include "panel/views/shell_animator.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace nimbar {

namespace {

constexpr double kMeterHeight = 22;
// sizeHint and paintEvent both lay a meter out as margin, logo, gap and batteries; a change to one
// must be made in the other.
constexpr double kMeterMargin = 4;
constexpr double kLogoGap = 3;
constexpr double kMeterSpacing = 4;
constexpr double kInlineHeight = 26;
const QColor kGrey(0x8E, 0x8E, 0x93);

double logoSide(const std::string& source) { return agentVectorLogo(agentBrand(source)).side; }

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// Measuring and drawing both take their font from here, so the detail level chosen from measured
// widths matches the text drawn.
QFont inlineFont(AgentQuotaText kind) {
  switch (kind) {
    case AgentQuotaText::percent:
      return nimbarFont(agentQuotaInlineFontSize, QFont::DemiBold, NimbarFontDesign::Monospaced);
    case AgentQuotaText::reset:
      return nimbarFont(agentQuotaInlineFontSize, QFont::Normal, NimbarFontDesign::Monospaced);
    case AgentQuotaText::title:
      break;
  }
  return nimbarFont(agentQuotaInlineFontSize);
}

double measureInline(const std::string& text, AgentQuotaText kind) {
  return QFontMetricsF(inlineFont(kind)).horizontalAdvance(QString::fromStdString(text));
}

// Draws one text at x, vertically centred; returns its measured width.
double drawText(QPainter& p, double x, double height, const std::string& text, AgentQuotaText kind,
                const QColor& colour) {
  const QFont font = inlineFont(kind);
  const QString s = QString::fromStdString(text);
  // Rounding up keeps the next part from touching this one. The drawing box is one unit wider than
  // the width returned, as slack for the last glyph.
  const double width = std::ceil(QFontMetricsF(font).horizontalAdvance(s));
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRectF(x, 0, width + 1, height), Qt::AlignLeft | Qt::AlignVCenter, s);
  return width;
}

}  // namespace

void paintAgentQuotaBattery(QPainter& p, const QPointF& origin, double remaining, bool thin, const QColor& glass) {
  const AgentBatteryShape s = agentBatteryShape(remaining, thin);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(origin);
  // A pen is centred on its path, so the outline moves in by half a stroke: with a stroke of 2 it
  // moves in by 1 and its outer edge lies on the body's edge.
  const double h = s.stroke / 2;
  p.setPen(QPen(glass, s.stroke));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(s.body.adjusted(h, h, -h, -h), s.radius - h, s.radius - h);
  QPainterPath cap;
  cap.addRoundedRect(s.cap, s.cap.height() / 2, s.cap.height() / 2);
  // A square lower half joined to the rounded cap leaves only the upper corners round, so the cap
  // sits flat towards the body.
  QPainterPath square;
  square.addRect(QRectF(s.cap.left(), s.cap.center().y(), s.cap.width(), s.cap.height() / 2));
  p.fillPath(cap.united(square), glass);
  if (s.fill) {
    // The level is the full inner shape cut by a clip, not a smaller rounded rectangle, so its
    // corners keep their form at any charge. The clip comes last, after the outline and cap, and
    // restore removes it.
    p.setClipRect(*s.fill);
    QPainterPath level;
    level.addRoundedRect(s.inner, s.innerRadius, s.innerRadius);
    p.fillPath(level, agentRemainingColor(remaining));
  }
  p.restore();
}

// ---- Meter ----

AgentQuotaMeter::AgentQuotaMeter(NimbarModel& model, AgentQuota quota, QWidget* parent)
    : QAbstractButton(parent), model_(model), quota_(std::move(quota)) {
  setObjectName(QString("nimbar-quota-%1").arg(QString::fromStdString(quota_.source)));
  // Made once, from the usage time at construction. Changed quotas reach it because the row then
  // builds new meters.
  setAccessibleName(QString::fromStdString(agentQuotaSummary(quota_, model_.usageNow())));
  setFocusPolicy(Qt::NoFocus);  // like the header's other buttons: clicks only
  setCursor(Qt::PointingHandCursor);
  // Makes Qt send the hover events that event() turns into hovering_.
  setAttribute(Qt::WA_Hover);
  nimbarTip(this, LQ("点一下看用量详情", "Click for usage details"));
  connect(this, &QAbstractButton::clicked, this, [this] { model_.toggleQuotaDetail(quota_.source); });
}

QSize AgentQuotaMeter::sizeHint() const {
  const double width = 2 * kMeterMargin + logoSide(quota_.source) + kLogoGap + agentBatteriesWidth(quota_);
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(kMeterHeight));
}

bool AgentQuotaMeter::event(QEvent* event) {
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
    hovering_ = event->type() == QEvent::HoverEnter;
    update();
  }
  return QAbstractButton::event(event);
}

void AgentQuotaMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QColor background = Qt::transparent;
  // The open meter's background takes precedence over the hover tint. With no detail open the
  // optional is empty and equals no source.
  if (*model_.quotaDetail == std::optional<std::string>(quota_.source))
    background = model_.surface();
  else if (hovering_)
    background = withAlpha(model_.fg(), 0.06);
  if (background.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(box, 6, 6);
  }
  const double side = logoSide(quota_.source);
  paintAgentAvatar(p, QRectF(kMeterMargin, (box.height() - side) / 2, side, side), quota_.source, AgentStatus::ready,
                   0, false, 1);
  double x = kMeterMargin + side + kLogoGap;
  const QColor glass = withAlpha(model_.fg(), 0.55);
  const double y = (box.height() - agentBatteryHeight) / 2;
  for (const auto& window : quota_.windows) {
    paintAgentQuotaBattery(p, QPointF(x, y), window.remaining(), window.thin(), glass);
    x += agentBatteryWidth(window.thin()) + agentBatteryGap;
  }
}

// ---- Row of meters ----

AgentQuotaMeters::AgentQuotaMeters(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("nimbar-quota-meters");
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    const std::string name = field;
    if (name == "agentUsage" || name == "pref" || name == "metersShown") rebuild(true);
    if (name == "quotaDetail")
      for (auto* meter : meters_) meter->update();
  });
  // The first build does not announce a size change; later ones, set off by the model, do.
  rebuild(false);
}

// Counts only the meters that fit, with a gap before each but the first: widths 50 and 60 give 50
// + 4 + 60 = 114.
QSize AgentQuotaMeters::sizeHint() const {
  int width = 0;
  for (size_t i = 0; i < fitting_; ++i)
    width += meters_[i]->sizeHint().width() + (width ? static_cast<int>(kMeterSpacing) : 0);
  return QSize(width, static_cast<int>(kMeterHeight));
}

void AgentQuotaMeters::fitHeaderWidth(double available) {
  available_ = available;
  showFitting();
}

// Meters are kept from the front, so the ones hidden are at the end and the positions set in
// rebuild stay valid without a new layout.
void AgentQuotaMeters::showFitting() {
  std::vector<double> widths;
  for (const auto* meter : meters_) widths.push_back(meter->sizeHint().width());
  fitting_ = nimbarHeaderSafeMeters(widths, available_);
  for (size_t i = 0; i < meters_.size(); ++i) meters_[i]->setVisible(i < fitting_);
  resize(sizeHint());
}

void AgentQuotaMeters::rebuild(bool announce) {
  auto shown = model_.headerMeters();
  // Equal quotas keep their widgets, and with them the hover state. The size test also catches a
  // row whose widgets do not match its list.
  if (shown == shown_ && meters_.size() == shown.size()) return;
  // The copy must be taken before the loop, which moves each quota out of `shown`.
  shown_ = shown;
  // Deletion waits for the event loop, so a rebuild set off while a meter is handling an event
  // does not destroy it in the middle of that.
  for (auto* meter : meters_) meter->deleteLater();
  meters_.clear();
  int x = 0;
  for (auto& quota : shown) {
    auto* meter = new AgentQuotaMeter(model_, std::move(quota), this);
    const QSize size = meter->sizeHint();
    meter->setGeometry(x, 0, size.width(), size.height());
    meters_.push_back(meter);
    x += size.width() + static_cast<int>(kMeterSpacing);
  }
  // Needs the full list of new meters. It also makes them visible, since a child added to a parent
  // already on screen starts hidden.
  showFitting();
  updateGeometry();
  // The header measures its row again for the new width.
  if (announce && model_.sizeChanged) model_.sizeChanged();
}

// ---- Inline detail ----

AgentQuotaInline::AgentQuotaInline(NimbarModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model), motion_(new QVariantAnimation(this)) {
  setObjectName("nimbar-quota-detail");
  motion_->setStartValue(0.0);
  motion_->setEndValue(1.0);
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
    // The animation runs evenly from 0 to 1; scaling by the motion's end turns that into a time on
    // its curve, whatever the real duration is.
    const double p = nimbarAnimationProgress(nimbarQuotaDetailMotion, t.toDouble() * nimbarAnimationEnd(nimbarQuotaDetailMotion));
    // Leaving scales down from where the fade began: from_ 0.6 at half progress gives 0.3.
    presence_ = leaving_ ? from_ * (1 - p) : p;
    update();
  });
  connect(motion_, &QVariantAnimation::finished, this, [this] { settle(!leaving_); });
  setFocusPolicy(Qt::NoFocus);
  // Out of sight (and out of the keyboard's and screen readers' way) until
  // a detail opens.
  setVisible(false);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (quota_) model_.toggleQuotaDetail(quota_->source);
  });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    const std::string name = field;
    if (name == "agentUsage" || name == "pref" || name == "quotaDetail" || name == "metersShown") refresh();
  });
  refresh();
}

void AgentQuotaInline::refresh() {
  std::optional<AgentQuota> open;
  if (const auto& source = *model_.quotaDetail)
    for (const auto& quota : model_.quotaMeters())
      if (quota.source == *source) open = quota;
  // A detail on its way out counts as not shown, so opening one during the fade starts a new
  // entrance.
  const bool wasShown = quota_.has_value() && !leaving_;
  if (!open) {
    // quota_ stays set here, because the fade still draws it; settle drops it at the end.
    if (wasShown) move(false);
    return;
  }
  quota_ = std::move(open);
  // Going from one open quota straight to another changes the text in place, without motion.
  if (!wasShown) move(true);
  const AgentDate now = model_.usageNow();
  setAccessibleName(QString::fromStdString(agentQuotaSummary(*quota_, now)));
  nimbarTip(this, QString::fromStdString(agentQuotaInlineTip(*quota_, now)));
  update();
}

void AgentQuotaInline::move(bool in) {
  // stop does not emit finished, so the interrupted run does not settle the view.
  motion_->stop();
  // A detail leaving part-way in fades from where it stands.
  from_ = in ? 0 : presence_;
  // A partial fade gets a matching share of the time: leaving from a presence of 0.5 takes half as
  // long. A presence of 0 leaves nothing to fade, and the end state is set at once.
  const int ms = static_cast<int>(std::ceil(nimbarAnimationEnd(nimbarQuotaDetailMotion) * 1000 * (in ? 1 : from_)));
  if (model_.rm() || ms == 0) return settle(in);
  // Set before start, because the valueChanged handler reads these fields on each step.
  leaving_ = !in;
  presence_ = from_;
  motion_->setDuration(ms);
  show();
  motion_->start();
}

void AgentQuotaInline::settle(bool in) {
  presence_ = in ? 1 : 0;
  leaving_ = false;
  // After this the click handler, level and paintEvent meet an empty quota, which is why each of
  // them checks for it.
  if (!in) quota_.reset();
  setVisible(in);
  update();
}

int AgentQuotaInline::level() const {
  if (!quota_) return 0;
  // Worked out afresh on each call from the present width and time, so a resize or a shorter
  // countdown can change how much detail is shown.
  return agentQuotaInlineLevel(quota_->windows, width(), model_.usageNow(), measureInline);
}

QSize AgentQuotaInline::sizeHint() const { return QSize(200, static_cast<int>(kInlineHeight)); }

void AgentQuotaInline::paintEvent(QPaintEvent*) {
  if (!quota_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setOpacity(presence_);
  // Coming in, the line slides from the leading edge; going, it only fades.
  if (!leaving_) p.translate(-(1 - presence_) * width(), 0);
  const AgentDate now = model_.usageNow();
  const double h = height();
  if (quota_->windows.empty()) {
    drawText(p, 0, h, L("还没有用量数据", "No usage data yet"), AgentQuotaText::title, kGrey);
    return;
  }
  const int detail = level();
  double x = 0;
  for (const auto& window : quota_->windows) {
    x += drawText(p, x, h, agentQuotaInlineTitle(window), AgentQuotaText::title, kGrey) + agentQuotaInlinePartGap;
    // `used` is a percentage while the colour takes a fraction remaining: 70 used gives 0.3.
    const QColor level = agentRemainingColor(1 - window.used / 100);
    x += drawText(p, x, h, agentQuotaInlinePercent(window), AgentQuotaText::percent, level);
    // The gap before the reset text is added only when there is one, so a window without it leaves
    // no double space.
    if (const auto reset = agentQuotaInlineReset(window, detail, now))
      x += agentQuotaInlinePartGap + drawText(p, x + agentQuotaInlinePartGap, h, *reset, AgentQuotaText::reset, kGrey);
    x += agentQuotaInlineGap;
  }
}

}  // namespace nimbar

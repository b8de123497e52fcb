/*
 * Builds the Appearance page and draws its two collapsed-style cards. NimbarSettingsLivePage is
 * given buildAppearance(), which reads the stored preferences and hands the controls their values
 * and keys. Each NimbarStyleCard holds a NimbarCompactStylePreview, a scaled copy of the bar,
 * whose measure() feeds both its size and its painting so that the two use the same geometry. A
 * click on a card goes through nimbarSettingsApply(). The collapsed-width slider treats a stored 0
 * as automatic and takes its live number from nimbarCollapsedWidthNow().
 */
#include "settings/settings_appearance_page.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/model_links.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/compact_geometry.h"
#include "panel/controls/panel_font.h"
#include "settings/settings_status_colors.h"
#include "panel/glyphs/pixel_glyph.h"
#include "cat/cat_settings_cat.h"
#include "cat/cat_wardrobe.h"
#include "tabs/cat/agent_cat.h"
#include "panel/views/compact_badge.h"
#include "panel/views/surface_shape.h"
#include "panel/views/view_metrics.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_general_page.h"
#include "settings/settings_layout_groups.h"
#include "settings/settings_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {
namespace {

// Ends of the collapsed-width slider; an automatic width outside them is clamped for the knob
// only.
constexpr double narrowest = nimbarCompactNarrowestSetting;
constexpr double widest = 560;
constexpr double barHeight = 30;
// Upper limits for the preview's part right of the notch, before scaling.
constexpr double wingClean = 30;
constexpr double wingDetailed = 108;

QString points(double x) { return QString::number(std::lround(x)) + "pt"; }

QWidget* styleChooser(NimbarModel* model) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  auto* caption = new QLabel(LQ("收起样式", "Collapsed style"), box);
  caption->setFont(nimbarFont(13));
  QPalette pal = caption->palette();
  pal.setColor(QPalette::WindowText, nimbarSettingsColors().primary);
  caption->setPalette(pal);
  column->addWidget(caption);
  auto* cards = new QHBoxLayout;
  cards->setSpacing(10);
  // Both cards compare with the same stored value, so at most one is selected; a value that is
  // neither leaves both plain.
  const QString current = QString::fromStdString(model->pref->compactMode);
  cards->addWidget(new NimbarStyleCard(model, "clean", LQ("简洁", "Clean"), LQ("窄Nimbar，只放图标", "Narrow, icons only"),
                                       current == "clean"));
  cards->addWidget(new NimbarStyleCard(model, "detailed", LQ("详细", "Detailed"),
                                       LQ("小猫旁写出最要紧的会话状态", "The most urgent session beside the cat"),
                                       current == "detailed"));
  column->addLayout(cards);
  return box;
}

// A stored width of 0 or less means automatic: the knob stands at the live width and no reset is
// offered. With 300 stored it stands at 300, and the Auto reset carries 0, which reads as
// automatic again.
QWidget* collapsedWidthRow(const NimbarModel& model) {
  const double live = std::round(nimbarCollapsedWidthNow(model));
  const double stored = model.pref->compactWidth;
  const bool automatic = stored <= 0;
  // A live width of 600 puts the knob at 560, while the text still gets the 600.
  const double automaticAt = std::clamp(live, narrowest, widest);
  std::optional<NimbarSettingsSlider::Reset> reset;
  if (!automatic) reset = NimbarSettingsSlider::Reset{LQ("自动", "Auto"), 0};
  return new NimbarSettingsSlider(
      LQ("收起宽度", "Collapsed width"),
      LQ("往左拖变窄，放不下的图标展开后都还在。",
         "Drag left to go narrower; icons that don't fit stay in the expanded nimbar."),
      "compactWidth", automatic ? automaticAt : stored, narrowest, widest, 10, reset,
      [automatic, automaticAt, live](double x) { return nimbarCollapsedWidthText(x, automatic, automaticAt, live); });
}

void buildAppearance(QWidget* page, NimbarModel* model) {
  // A reference into the model, used only while building; the width slider's callback copies its
  // numbers instead of capturing it.
  const auto& pref = *model->pref;
  auto* notch = nimbarAddSettingsGroup(page, LQ("刘海", "Notch"));
  notch->addRow(nimbarSettingsChoice(LQ("位置", "Position"),
                                     LQ("刘海被别的应用占用时选「菜单栏」。", "Choose Menu Bar when another app uses the notch."),
                                     "placement", pref.placement,
                                     {{"notch", LQ("刘海", "Notch")}, {"menuBar", LQ("菜单栏", "Menu Bar")}}));
  notch->addRow(styleChooser(model));
  notch->addRow(collapsedWidthRow(*model));

  auto* panel = nimbarAddSettingsGroup(page, LQ("面板", "Panel"));
  panel->addRow(nimbarSettingsChoice(LQ("字号", "Font size"), "", "fontPt", pref.fontPt,
                                     {{10, "10 pt"}, {11, "11" + LQ(" pt（默认）", " pt (Default)")}, {12, "12 pt"}}));
  panel->addRow(new NimbarSettingsSlider(LQ("展开宽度", "Expanded width"), "", "width", pref.width, 500, 680, 10,
                                         std::nullopt, points));
  panel->addRow(nimbarSettingsSwitch(LQ("浅色外观", "Light appearance"), "", "light", pref.light));
  panel->addRow(nimbarSettingsSwitch(LQ("像素动画", "Pixel animation"), "", "pixelAnim", pref.pixelAnim));
  panel->addRow(nimbarSettingsSwitch(LQ("减少动效", "Reduce motion"),
                                     LQ("同时遵循系统减少动态效果设置。", "Also respects the system Reduce Motion setting."),
                                     "reduceMotion", pref.reduceMotion));

  nimbarAddLayoutGroups(page, model);

  auto* sessions = nimbarAddSettingsGroup(page, LQ("会话", "Sessions"));
  sessions->addRow(nimbarSettingsSwitch(
      LQ("显示状态文字", "Show status text"),
      LQ("会话标题后的「处理中」「等待输入」等；头像颜色已经表示了状态。",
         "Words like \"Working\" or \"Needs input\" after each session title; the avatar colour already shows the "
         "state."),
      "agentStatusText", pref.agentStatusText));
  sessions->addRow(nimbarSettingsSwitch(LQ("关上Nimbar后保持会话展开", "Keep sessions expanded after closing"),
                                        LQ("下次打开回到你展开的会话，而不是列表。",
                                           "Reopens on the session you expanded instead of the list."),
                                        "agentKeepExpanded", pref.agentKeepExpanded));

  // This group and the next come finished from their functions, so they go straight into the
  // layout, which the page must already have.
  page->layout()->addWidget(nimbarStatusColorsGroup(pref.agentStatusColors));

  page->layout()->addWidget(nimbarCatWardrobeGroup());
}

}  // namespace

QString nimbarCollapsedWidthText(double x, bool automatic, double automaticAt, double live) {
  // Comes first, so an automatic width at the narrowest end still reads as automatic. With the
  // automatic position at 246, 246.3 reads "Auto · 246pt" and 256 reads "256pt"; with it clamped
  // to 560 for a live width of 600, the text says 600pt.
  if (automatic && std::abs(x - automaticAt) < 0.5) return LQ("自动 · ", "Auto · ") + points(live);
  if (x <= narrowest) return LQ("最窄", "Narrowest");
  return QString::number(std::floor(x)) + "pt";
}

double nimbarCollapsedWidthNow(const NimbarModel& model) {
  // Falls back to 246 when there is no host, or when the host has no collapsed presentation.
  if (!model.host) return 246;
  const auto presentation = model.host->collapsedPresentation();
  if (!presentation) return 246;
  return nimbarCollapsedWidth(model.host->compactNotchWidth(), presentation->wings);
}

QWidget* nimbarAppearancePage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildAppearance); }

// One layout of the bar in unscaled units; multiplying by scale gives widget pixels.
struct NimbarCompactStylePreview::Measure {
  // The number in the badge, at least 1.
  int count;
  QString label;
  // From the bar's left edge to the notch.
  double left;
  // From the notch to the bar's right edge; not more than left.
  double right;
  double scale;
};

NimbarCompactStylePreview::NimbarCompactStylePreview(NimbarModel* model, bool detailed, double maxWidth,
                                                     QWidget* parent)
    : QWidget(parent), model_(model), detailed_(detailed), maxWidth_(maxWidth) {
  // Clicks pass through to the card around it, which is the actual button.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  // Single shot: each paint with a model starts it again with a new interval, so a preview that is
  // no longer painted stops ticking.
  catTimer_.setSingleShot(true);
  connect(&catTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// Measures the bar for the current sessions. Without live ones the badge shows a sample of 2, and
// without a status to report the label is the one for working, so the detailed card still has a
// text.
NimbarCompactStylePreview::Measure NimbarCompactStylePreview::measure() const {
  const int live = model_ ? model_->liveAgentCount() : 0;
  const int count = live > 0 ? live : 2;
  std::vector<AgentStatus> statuses;
  if (model_)
    for (const auto& s : agentCatSessions(*model_)) statuses.push_back(s.status);
  const auto status = agentCompactStatus(statuses).value_or(AgentStatus::working);
  const QString label = QString::fromStdString(agentStatusLabel(status));
  const auto& metrics = NimbarCompactMetrics::shared();
  const double base = nimbarCompactLeadingInset + nimbarCompactCatWidth + nimbarCompactNotchGap;
  const double full = base + nimbarCompactStatusGap + nimbarCompactBadgeOverflow(count, metrics) +
                      nimbarCompactStatusWidth(label.toStdString(), metrics);
  const double left = detailed_ ? full : base;
  // The right part mirrors the left up to its limit: in the detailed style a left of 150 gives
  // 108, a left of 90 gives 90.
  const double right = std::min(detailed_ ? wingDetailed : wingClean, left);
  // Uses full even in the clean style, so both cards get one scale and their bars can be compared.
  // With 164 allowed and 410 needed the scale is 0.4 and the 30-high bar becomes 12; a bar that
  // fits stays at 1.
  const double scale = std::min(maxWidth_ / (2 * full + notch), 1.0);
  return {count, label, left, right, scale};
}

QSize NimbarCompactStylePreview::sizeHint() const {
  // Rounded up so that no fraction of the scaled bar is cut off.
  const auto m = measure();
  return {int(std::ceil((m.left + m.right + notch) * m.scale)), int(std::ceil(barHeight * m.scale))};
}

// The live agent cat of the model (the calm cat without one); redraws as
// often as the bar's cat does.
void NimbarCompactStylePreview::paintCat(QPainter& p, QPointF origin) {
  AgentCatSummary sessions;
  if (model_) sessions = agentCatSummary(agentCatSessions(*model_));
  AgentCatScene scene;
  if (model_) {
    scene = agentCatSceneOf(*model_, sessions, CatWardrobe::shared());
    // The interval is in seconds, the timer takes milliseconds. Without a model nothing starts it
    // and the cat is a single still frame.
    catTimer_.start(static_cast<int>(
        std::lround(1000 * agentCatInterval(sessions, model_->scheduler().nowMs() / 1000.0, scene.animated))));
  } else {
    scene.frame = agentCatFrame(AgentCatMood::calm, 0, false);
    scene.body = agentCatColor(AgentCatMood::calm);
  }
  paintAgentCat(p, scene, nimbarCompactGlyphPx, origin);
}

void NimbarCompactStylePreview::paintEvent(QPaintEvent*) {
  const auto m = measure();
  const bool light = model_ && model_->pref->light;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates are unscaled bar units, the ones measure() returns.
  p.scale(m.scale, m.scale);
  const QRectF bar(0, 0, m.left + m.right + notch, barHeight);
  const QPainterPath shape = nimbarShapePath(bar, 0);
  p.fillPath(shape, light ? QColor(0xF5F5F7) : Qt::black);
  if (light) p.strokePath(shape, QPen(QColor(0, 0, 0, 36), 1));
  const QColor ink = light ? QColor(0x1D1D1F) : QColor(0xF5F5F7);
  // Centres the cat in the bar: one 18 high would start at (30 - 18) / 2 = 6.
  const double catTop = (barHeight - nimbarCompactGlyphPx * agentCatRows) / 2;
  paintCat(p, QPointF(nimbarCompactLeadingInset, catTop));
  p.setFont(nimbarCompactBadgeFont());
  p.setPen(nimbarColors().green);
  // The point given is the text's baseline, not its top, hence the offset below catTop.
  p.drawText(QPointF(nimbarCompactLeadingInset + nimbarCompactBadgeLeading(), catTop + 5), QString::number(m.count));
  if (!detailed_) return;
  QColor text = ink;
  text.setAlphaF(0.9);
  p.setPen(text);
  p.setFont(nimbarCompactStatusFont());
  // The same terms as full in measure() but without the notch gap, so the label's rectangle is its
  // measured width plus that gap. A term changed there must change here too.
  const double x = nimbarCompactLeadingInset + nimbarCompactCatWidth + nimbarCompactStatusGap +
                   nimbarCompactBadgeOverflow(m.count, NimbarCompactMetrics::shared());
  p.drawText(QRectF(x, 0, m.left - x, barHeight), Qt::AlignVCenter | Qt::AlignLeft, m.label);
}

NimbarStyleCard::NimbarStyleCard(NimbarModel* model, const QString& key, const QString& title, const QString& note,
                                 bool selected, QWidget* parent)
    : QAbstractButton(parent), note_(note) {
  setObjectName("nimbar-setting-compactMode-" + key);
  setText(title);
  setAccessibleName(title);
  setCheckable(true);
  setChecked(selected);
  setMinimumHeight(82);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 10, 6, 10);
  // 164 fits the hinted width of 180 less the margins of 6 on each side, which leaves 168.
  column->addWidget(new NimbarCompactStylePreview(model, key == "detailed", 164, this), 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(this, &QAbstractButton::clicked, this, [this, key] {
    // A click toggles a checkable button, so clicking the selected card would clear it without
    // this.
    setChecked(true);  // the page redraws both cards from the stored value
    nimbarSettingsApply(this, {{"compactMode", key.toStdString()}});
  });
}

QSize NimbarStyleCard::sizeHint() const { return {180, 118}; }

void NimbarStyleCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  // Inset by 1 so that the 2 px accent border, centred on the path, stays inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(frame, 10, 10);
  p.fillPath(path, colors.window);
  QColor outline = colors.primary;
  outline.setAlphaF(0.1);
  p.setPen(isChecked() ? QPen(colors.accent, 2) : QPen(outline, 1));
  p.drawPath(path);
  // The layout's margin of 10 plus 34 for the preview, which is at most 30 high, so the title
  // starts at least 4 below it.
  const double top = 10 + 34;
  p.setFont(nimbarFont(12, isChecked() ? QFont::DemiBold : QFont::Normal));
  p.setPen(isChecked() ? colors.primary : colors.secondary);
  const int titleHeight = p.fontMetrics().height();
  p.drawText(QRectF(6, top, width() - 12, titleHeight), Qt::AlignCenter, text());
  p.setFont(nimbarFont(10));
  p.setPen(colors.secondary);
  // The note gets the rest: 16 is the gap of 6 plus 10 free at the bottom. At height 118 with a
  // title 15 high, that is 118 - 44 - 15 - 16 = 43.
  p.drawText(QRectF(6, top + titleHeight + 6, width() - 12, height() - top - titleHeight - 16),
             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, note_);
}

QWidget* nimbarCatWardrobeGroup() {
  auto* group = new NimbarSettingsGroup(LQ("小猫", "Cat"), "");
  // The cat views open their window on the panel's own cat.
  auto* open = nimbarSettingsAction(LQ("打开…", "Open…"), [] {
    // Asked for again at the click, as the opener may have been cleared since the button was
    // enabled.
    if (auto& opener = catSettingsOpener()) opener(CatSettingsCat::nimbar);
  });
  open->setObjectName("nimbar-settings-cat-open");
  open->setEnabled(static_cast<bool>(catSettingsOpener()));
  group->addRow(new NimbarSettingsRow(LQ("小猫设置", "Cat settings"),
                                      LQ("Nimbar上小猫和 Fenwa 屏幕小猫的形象、配件和毛色。",
                                         "Looks, accessories and fur for the nimbar's cat and Fenwa's screen cat."),
                                      open));
  return group;
}

}  // namespace nimbar

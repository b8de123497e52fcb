/*
 * Builds the parts of the first-session card, most of them painted by hand in the style shared
 * through onboarding_rows. The session row repaints its avatar from a timer that runs only between
 * show and hide, and the avatar's pose comes from a shared clock and not from a count of frames.
 * The feature list wires its switch to a function supplied by the caller: the button's checked
 * flag is the state, and the toggled signal carries each change out. The command box stands alone
 * and touches nothing but the clipboard.
 */
#include "onboarding/views/onboarding_first_views.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/tabs.h"
#include "onboarding/onboarding_texts.h"
#include "onboarding/views/onboarding_access_views.h"
#include "onboarding/views/onboarding_button.h"
#include "onboarding/views/onboarding_colors.h"
#include "onboarding/views/onboarding_rows.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"
#include "panel/glyphs/tab_vocabulary.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// The colour goes into WindowText, the palette role a QLabel draws its text with. The label has no
// parent yet; the layout it is added to gives it one.
QLabel* text(const std::string& s, double pt, QFont::Weight weight, const QColor& colour, bool wrap) {
  auto* label = new QLabel(q(s));
  label->setFont(nimbarFont(pt, weight));
  label->setWordWrap(wrap);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// The first call starts the clock and returns nearly 0. Being static, it gives every row the same
// time, and a row that was hidden picks up at the current time.
double seconds() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.nsecsElapsed() / 1e9;
}

// The square tile of a feature row.
class FeatureIcon : public QWidget {
 public:
  explicit FeatureIcon(std::string symbol) : symbol_(std::move(symbol)) { setFixedSize(30, 30); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Runs before `p` is opened, since a widget can have only one active painter at a time and the
    // helper opens its own.
    paintOnboardingBox(this, 8, QColor::fromRgbF(1, 1, 1, 0.07), Qt::transparent);
    QPainter p(this);
    nimbarPaintSymbol(p, symbol_, QRectF(rect()), 14, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.9));
  }

 private:
  std::string symbol_;
};

// The texts take all spare width, which keeps `end` at the right edge. `end` may be null, and then
// the texts reach to the margin.
QWidget* featureRow(const std::string& symbol, const std::string& title, const std::string& detail, QWidget* end) {
  auto* row = new QWidget;
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(14, 11, 14, 11);
  box->setSpacing(12);
  box->addWidget(new FeatureIcon(symbol));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(text(title, 12, QFont::Medium, Qt::white, false));
  texts->addWidget(text(detail, 11, QFont::Normal, onboardingTertiary(), true));
  box->addLayout(texts, 1);
  if (end) {
    box->addSpacing(8);
    box->addWidget(end);
  }
  return row;
}

}  // namespace

NimbarOnboardingSessionRow::NimbarOnboardingSessionRow(AgentSession session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
  setObjectName("nimbar-onboarding-first-session");
  // Name, line and "Live" are painted and not held in labels, so assistive technology learns of
  // the session only through this string.
  setAccessibleName(q(nimbarFirstSessionName(session_) + " · " + nimbarFirstSessionLine(session_)));
  setMinimumHeight(54);
  // Whole-number division gives 16 ms, slightly more than 60 ticks a second.
  timer_.setInterval(1000 / 60);
  // Only the avatar moves.
  connect(&timer_, &QTimer::timeout, this, [this] { update(avatarBox().toAlignedRect().adjusted(-4, -4, 4, 4)); });
}

// Centred vertically. At the minimum height of 54 the box starts at (12, 12), and each tick
// repaints from (8, 8) an area 38 by 38, four pixels more on every side.
QRectF NimbarOnboardingSessionRow::avatarBox() const { return QRectF(12, height() / 2.0 - 15, 30, 30); }

void NimbarOnboardingSessionRow::showEvent(QShowEvent*) {
  // The timer consults the motion preference only here, so a change made while the row is visible
  // affects it at the next show; paintEvent() asks again on each paint.
  if (!nimbarOnboardingReducesMotion()) timer_.start();
}

void NimbarOnboardingSessionRow::hideEvent(QHideEvent*) { timer_.stop(); }

void NimbarOnboardingSessionRow::paintEvent(QPaintEvent*) {
  QColor green = nimbarColors().green;
  QColor outline = green;
  outline.setAlphaF(0.35);
  paintOnboardingBox(this, 12, onboardingRowFill(), outline);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double mid = height() / 2.0;
  paintAgentAvatar(p, avatarBox(), session_.source, session_.status, seconds(),
                   !nimbarOnboardingReducesMotion(), 1.2);
  const QString live = q(L("已连上", "Live"));
  p.setFont(nimbarFont(11, QFont::Medium));
  // The row is laid out from the right: the width of "Live" differs by language, and the tick and
  // the space for the texts follow from it.
  const int liveWidth = p.fontMetrics().horizontalAdvance(live);
  const QRectF liveBox(width() - 12 - liveWidth, 0, liveWidth, height());
  p.setPen(green);
  p.drawText(liveBox, Qt::AlignVCenter | Qt::AlignRight, live);
  paintOnboardingTick(p, QRectF(liveBox.left() - 17, mid - 6.5, 13, 13), green, true);
  // With a row 440 wide and "Live" 30 wide, the word starts at 398 and the tick at 381. The texts
  // run from 54 to 372, and what does not fit in those 318 pixels is elided.
  const double left = 12 + 30 + 12, right = liveBox.left() - 26;
  p.setFont(nimbarFont(13, QFont::Medium));
  p.setPen(Qt::white);
  p.drawText(QRectF(left, mid - 18, right - left, 18), Qt::AlignLeft | Qt::AlignBottom,
             p.fontMetrics().elidedText(q(nimbarFirstSessionName(session_)), Qt::ElideRight, int(right - left)));
  p.setFont(nimbarFont(11));
  p.setPen(onboardingTertiary());
  p.drawText(QRectF(left, mid + 2, right - left, 16), Qt::AlignLeft | Qt::AlignTop,
             p.fontMetrics().elidedText(q(nimbarFirstSessionLine(session_)), Qt::ElideRight, int(right - left)));
}

NimbarOnboardingSwitch::NimbarOnboardingSwitch(const QString& name, bool on, QWidget* parent)
    : QAbstractButton(parent) {
  // Being checkable makes a click or the keyboard flip the state and emit toggled without further
  // code.
  setCheckable(true);
  setChecked(on);
  setAccessibleName(name);
  setObjectName("nimbar-onboarding-keep-awake");
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

void NimbarOnboardingSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? nimbarColors().green : QColor::fromRgbF(1, 1, 1, 0.18));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.setBrush(Qt::white);
  // The knob keeps 2 pixels clear of the edge. At 38 by 22 it is 18 across, with its left side at
  // 2 when off and at 18 when on.
  const double d = height() - 4;
  p.drawEllipse(QRectF(isChecked() ? width() - d - 2 : 2, 2, d, d));
}

NimbarOnboardingFeatures::NimbarOnboardingFeatures(bool keepAwake, std::function<void(bool)> setKeepAwake,
                                                   QWidget* parent)
    : NimbarOnboardingList(parent) {
  const std::string title = L("AI 运行时保持唤醒", "Keep awake while AI works");
  auto* toggle = new NimbarOnboardingSwitch(q(title), keepAwake);
  // Connected after the constructor has set the starting state, so setKeepAwake hears only later
  // changes. It must hold a function, as calling an empty std::function throws.
  connect(toggle, &QAbstractButton::toggled, this, [setKeepAwake](bool on) { setKeepAwake(on); });
  addRow(featureRow(keepAwake ? "cup.and.saucer.fill" : "cup.and.saucer", title,
                    L("跑长任务时电脑不会睡着；会话都结束就恢复。",
                      "Your computer stays awake through long runs, and sleeps normally once sessions end."),
                    toggle));
  // Uses the Git tab's own symbol where there is one, and the named branch symbol otherwise.
  addRow(featureRow(nimbarTabSymbol(nimbarGitTab).value_or("arrow.triangle.branch"),
                    L("Git 改动也在 Nimbar 上", "Git changes live here too"),
                    L("在 Nimbar 的 Git 标签里看改动、写提交说明。",
                      "See changes and write commit messages in the nimbar's Git tab."),
                    nullptr));
}

NimbarOnboardingCommandBox::NimbarOnboardingCommandBox(QWidget* parent) : QWidget(parent) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(14, 8, 8, 8);
  box->setSpacing(12);
  auto* dollar = new QLabel(QStringLiteral("$"));
  dollar->setFont(nimbarFont(13, QFont::Normal, NimbarFontDesign::Monospaced));
  dollar->setStyleSheet("color: rgba(255, 255, 255, 128);");
  auto* command = new QLabel(QStringLiteral("claude"));
  command->setFont(nimbarFont(13, QFont::Medium, NimbarFontDesign::Monospaced));
  command->setStyleSheet("color: white;");
  box->addWidget(dollar);
  box->addWidget(command);
  box->addStretch();
  auto* copy = new NimbarOnboardingButton(NimbarOnboardingButtonStyle::secondary, q(L("复制", "Copy")));
  // The copied text is a separate literal from the label above and leaves out the dollar sign.
  // Changing the command means changing both.
  connect(copy, &QAbstractButton::clicked, this, [] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QStringLiteral("claude"));
  });
  box->addWidget(copy);
}

void NimbarOnboardingCommandBox::paintEvent(QPaintEvent*) {
  paintOnboardingBox(this, 10, QColor::fromRgbF(0, 0, 0, 0.35), onboardingStroke());
}

}  // namespace nimbar

/*
 * Shows the agents as a two-column grid of pressable cells, and an agent's state as a standalone
 * mark. Both take their state at construction and have no setter for it, so a new state needs a
 * new widget. A click does not alter the cell: it goes to the flow, which owns the choice. The
 * grid reads the flow's agents once while it is built and, when they exceed twelve, puts the cells
 * in a scroll area with a fade laid over its lower edge.
 */
#include "onboarding/views/onboarding_agent_grid.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_access_views.h"
#include "onboarding/views/onboarding_colors.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/controls/panel_font.h"

#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nimbar {

namespace {

using State = NimbarOnboardingAgentState;

const QColor symbolBlue = QColor::fromRgbF(0.36, 0.60, 1.00);
const QColor textBlue = QColor::fromRgbF(0.55, 0.72, 1.00);

QColor markColour(State state, bool forText) {
  switch (state) {
    case State::connected: return nimbarColors().green;
    case State::selected: return forText ? textBlue : symbolBlue;
    case State::off: return onboardingTertiary();
  }
  return onboardingTertiary();
}

// Measuring in sizeHint and drawing in paintEvent both use this font; if they differed, the text
// could outgrow the width reserved for it.
QFont markFont(State state) { return nimbarFont(11, state == State::off ? QFont::Normal : QFont::Medium); }

// The fade over the last 28 points of the scrolling grid.
class BottomFade : public QWidget {
 public:
  explicit BottomFade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient fade(0, 0, 0, height());
    QColor card = onboardingCardFill();
    // Both stops share the card's colour and differ in alpha alone, so the rows appear to sink
    // into the card.
    card.setAlphaF(0);
    fade.setColorAt(0, card);
    card.setAlphaF(1);
    fade.setColorAt(1, card);
    p.fillRect(rect(), fade);
  }
};

}  // namespace

NimbarOnboardingAgentMark::NimbarOnboardingAgentMark(State state, bool labelled, QWidget* parent)
    : QWidget(parent), state_(state), labelled_(labelled) {
  setAccessibleName(QString::fromStdString(valueText(state)));
  // The size is fixed once, from the text of this state in the language in use now, so a later
  // language change does not resize the mark.
  setFixedSize(sizeHint());
}

std::string NimbarOnboardingAgentMark::shownText(State state) {
  switch (state) {
    case State::connected: return L("已连接", "Connected");
    case State::selected: return L("将连接", "Will connect");
    case State::off: return L("不连接", "Skipped");
  }
  return {};
}

// Differs from the shown text for the off state alone: the eye gets "Skipped", a screen reader
// "Not connected".
std::string NimbarOnboardingAgentMark::valueText(State state) {
  return state == State::off ? L("不连接", "Not connected") : shownText(state);
}

QSize NimbarOnboardingAgentMark::sizeHint() const {
  const int symbol = labelled_ ? 15 : 14;
  if (!labelled_) return {symbol, symbol};
  const int text = QFontMetrics(markFont(state_)).horizontalAdvance(QString::fromStdString(shownText(state_)));
  return {text + 5 + symbol, 18};
}

void NimbarOnboardingAgentMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double symbol = labelled_ ? 15 : 14;
  const QRectF tick(width() - symbol, (height() - symbol) / 2, symbol, symbol);
  if (labelled_) {
    p.setFont(markFont(state_));
    p.setPen(markColour(state_, true));
    // The text gets what is left of the tick less a gap of 5, the same parts that sizeHint adds
    // up.
    p.drawText(QRectF(0, 0, tick.left() - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(shownText(state_)));
  }
  paintOnboardingTick(p, tick.adjusted(1, 1, -1, -1), markColour(state_, false), state_ != State::off);
}

NimbarOnboardingAgentCell::NimbarOnboardingAgentCell(const NimbarOnboardingAgent& agent, State state, QWidget* parent)
    : QAbstractButton(parent), agent_(agent), state_(state) {
  setCheckable(true);  // heard as checked while connected or ticked; before the name is announced
  setText(QString::fromStdString(agent.name));
  setAccessibleName(text());
  setAccessibleDescription(QString::fromStdString(NimbarOnboardingAgentMark::valueText(state)));
  setChecked(state != State::off);
  setObjectName(QString::fromStdString("nimbar-onboarding-agent-" + agent.id));
  setFixedHeight(34);
  // Lets the columns shrink well below the 230 of the size hint; paintEvent then shortens the name
  // to fit.
  setMinimumWidth(10);
  setCursor(Qt::PointingHandCursor);
}

void NimbarOnboardingAgentCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor outline = symbolBlue;
  outline.setAlphaF(0.45);
  p.setBrush(onboardingRowFill());
  p.setPen(QPen(state_ == State::selected ? outline : onboardingStroke(), 1));
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(box, 8, 8);
  const QRectF avatar(8, (height() - 24) / 2.0, 24, 24);
  // Dims the avatar and its plate while the agent is off. Full opacity must be back before the
  // mark and the name, which show that state by their own colours.
  p.setOpacity(state_ == State::off ? 0.55 : 1);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.07));
  p.drawRoundedRect(avatar, 6, 6);
  paintAgentAvatar(p, avatar, agent_.id, AgentStatus::ready, 0, false, 0.9);
  p.setOpacity(1);
  const QRectF mark(width() - 8 - 14, (height() - 14) / 2.0, 14, 14);
  paintOnboardingTick(p, mark.adjusted(1, 1, -1, -1), markColour(state_, false), state_ != State::off);
  // In a cell 230 wide the name runs from 8 + 24 + 8 = 40 to 230 - 22 - 4 = 204, so it is elided
  // beyond 164.
  const double left = avatar.right() + 8, right = mark.left() - 4;
  p.setFont(nimbarFont(12, QFont::Medium));
  p.setPen(state_ == State::off ? onboardingSecondary() : QColor(Qt::white));
  p.drawText(QRectF(left, 0, right - left, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text(), Qt::ElideRight, int(right - left)));
}

NimbarOnboardingAgentGrid::NimbarOnboardingAgentGrid(NimbarOnboarding& flow, QWidget* parent) : QWidget(parent) {
  setObjectName("nimbar-onboarding-agent-grid");
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // Must be set before buildCells, which reads it for its margins. Twelve agents make six rows, 6
  // * 34 + 5 * 6 = 234 high, and are shown whole; the thirteenth opens a seventh row and turns
  // scrolling on.
  scrolls_ = static_cast<int>(flow.agents().size()) > 2 * visibleRows;
  QWidget* cells = buildCells(flow);
  if (!scrolls_) {
    box->addWidget(cells);
    return;
  }
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setFixedHeight(scrollHeight);
  scroll->setStyleSheet(
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
      "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
  scroll->setWidget(cells);
  box->addWidget(scroll);
  // A child of the scroll area itself, not of the scrolled cells, so it stays in place while the
  // rows move beneath it.
  auto* fade = new BottomFade(scroll);
  fade->setObjectName("nimbar-onboarding-agent-grid-fade");
  // The parent clips the excess width, so the fade needs no resizing up to 2000 wide.
  fade->setGeometry(0, scrollHeight - 28, 2000, 28);
  fade->raise();
}

QWidget* NimbarOnboardingAgentGrid::buildCells(NimbarOnboarding& flow) {
  auto* cells = new QWidget;
  auto* grid = new QGridLayout(cells);
  // When scrolling, the right margin keeps the cells off the scroll bar, and the bottom one lets
  // the last row rise halfway out of the 28-high fade.
  grid->setContentsMargins(0, 0, scrolls_ ? 12 : 0, scrolls_ ? 14 : 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  int i = 0;
  for (const auto& agent : flow.agents()) {
    auto* cell = new NimbarOnboardingAgentCell(agent, flow.agentState(agent));
    // `agent` is copied, so the click does not depend on the flow's list staying as it is; `flow`
    // is held by reference and must outlive the cells.
    QObject::connect(cell, &QAbstractButton::clicked, cell, [&flow, agent] { flow.toggle(agent); });
    grid->addWidget(cell, i / 2, i % 2);
    ++i;
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return cells;
}

}  // namespace nimbar

/*
 * Shows a session's recap, its question and a row of suggested answers, and carries out the one
 * pressed. One layout function serves the height, the child positions and the painting, so the
 * three agree. For a session in the desktop app a press marks the box busy, runs on a background
 * queue and comes back to the main thread, where the outcome is stored and the box laid out again.
 * For other sessions it only brings up the terminal and collapses the panel.
 */
#include "panel/agents/next_step_box.h"

#include "agents/list/agent_app_lookup.h"
#include "agents/list/agent_row_text.h"
#include "agents/list/agent_session_places.h"
#include "agents/list/agent_status_text.h"
#include "core/background.h"
#include "core/gui/colors.h"
#include "core/main_queue.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/transcript_row_metrics.h"
#include "panel/agents/transcript_row_paint.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/spinner.h"
#include "panel/controls/tip_window.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <limits>
#include <mutex>

namespace nimbar {

namespace {

// Guards the replaceable press function, which may be set on one thread while another reads it.
std::mutex pressMutex;
AgentDesktopActionPress& pressSlot() {
  static AgentDesktopActionPress press;
  return press;
}

AgentDesktopActionPress currentPress() {
  std::lock_guard lock(pressMutex);
  // Handed back by value, so the caller runs it after the lock is released. While none is set, or
  // after an empty one is set, the desktop app is pressed for real.
  if (pressSlot()) return pressSlot();
  return [](const std::string& action, const std::string& session) {
    return agentPressDesktopAction(AgentDesktopApp::claude, action, session);
  };
}

QFont recapFont() { return nimbarFont(agentNextStepFontPt); }
QFont askFont() { return nimbarFont(agentNextStepFontPt, QFont::DemiBold); }
QFont noteFont() { return nimbarFont(agentNextStepNotePt); }
QFont buttonFont(bool first) { return nimbarFont(agentNextStepButtonPt, first ? QFont::DemiBold : QFont::Normal); }

// Uses the same word wrap as the painting; if the two differed, text would be cut off or leave a
// gap. The box is tall enough to put no limit on the number of lines.
double wrappedHeight(const QString& text, const QFont& font, double width) {
  const QRectF box(0, 0, std::max(1.0, width), std::numeric_limits<int>::max() / 4);
  return std::ceil(QFontMetricsF(font).boundingRect(box, Qt::TextWordWrap, text).height());
}

}  // namespace

void setAgentDesktopActionPress(AgentDesktopActionPress press) {
  std::lock_guard lock(pressMutex);
  pressSlot() = std::move(press);
}

AgentNextStepButton::AgentNextStepButton(NimbarModel& model, const QString& title, bool first, const QString& tip,
                                         QWidget* parent)
    : QAbstractButton(parent), model_(model), first_(first), tip_(tip) {
  setText(title);
  setAccessibleName(title);
  setFont(buttonFont(first));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  nimbarTip(this, tip);
}

void AgentNextStepButton::setDimmed(bool dimmed) {
  if (dimmed_ == dimmed) return;
  dimmed_ = dimmed;
  update();
}

QSize AgentNextStepButton::sizeHint() const {
  const double width = QFontMetricsF(font()).horizontalAdvance(text()) + 2 * agentNextStepButtonPadding;
  return {int(std::ceil(width)), int(agentNextStepButtonHeight)};
}

void AgentNextStepButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (dimmed_) p.setOpacity(agentNextStepDimmed);
  const bool light = model_.pref->light;
  const QColor fg = model_.fg();
  p.setPen(Qt::NoPen);
  // The first button is solid, with its label in the background colour; the others have a faint
  // fill and a label in the foreground colour.
  p.setBrush(first_ ? fg : agentWithAlpha(nimbarInk(light), 0.08));
  p.drawRoundedRect(QRectF(rect()), agentNextStepButtonRadius, agentNextStepButtonRadius);
  p.setFont(font());
  p.setPen(first_ ? nimbarBackground(light) : fg);
  const QRectF label = QRectF(rect()).adjusted(agentNextStepButtonPadding, 0, -agentNextStepButtonPadding, 0);
  // The half point of slack keeps rounding from shortening a label that just fits.
  p.drawText(label, Qt::AlignCenter, QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width() + 0.5));
}

// Positions for one width. A missing text leaves its rectangle null, and buttons has one entry for
// each button of the box, in the same order.
struct AgentNextStepBox::Laid {
  QRectF recap, ask, note;
  std::vector<QRect> buttons;
  QRect spinner;
  double height = 0;
};

AgentNextStepBox::AgentNextStepBox(NimbarModel& model, const AgentSession& session, const AgentTranscriptItem& item,
                                   int width, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), item_(item), width_(width),
      spinner_(new NimbarSpinner(agentSmallSpinnerSize * agentNextStepSpinnerScale, this)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const bool inDesktop = agentInClaudeDesktop(session_);
  const QString tip = q(agentNextStepTip(inDesktop, agentAppName(session_, agentBundleAppName)));
  for (size_t i = 0; i < item_.actions.size(); ++i) {
    auto* button = new AgentNextStepButton(model_, q(item_.actions[i]), i == 0, tip, this);
    // The action is captured as its original string, which is also what is compared with the
    // button's text while a press runs.
    connect(button, &QAbstractButton::clicked, this, [this, action = item_.actions[i]] { press(action); });
    buttons_.push_back(button);
  }
  spinner_->setColor(agentCardGrey());
  spinner_->hide();
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (std::string_view(field) == "pref") update();
  });
}

AgentNextStepBox::Laid AgentNextStepBox::layOut(double width) const {
  Laid laid;
  const double inner = std::max(1.0, width - 2 * agentRowCardPadding);
  double y = agentRowCardPadding;
  const auto block = [&](const std::string& text, const QFont& font) {
    // An empty text takes neither height nor spacing, so the next block moves up into its place.
    if (text.empty()) return QRectF();
    const QRectF r(agentRowCardPadding, y, inner, wrappedHeight(q(text), font, inner));
    y = r.bottom() + agentNextStepSpacing;
    return r;
  };
  laid.recap = block(item_.text, recapFont());
  laid.ask = block(item_.ask, askFont());
  if (!buttons_.empty()) {
    double x = agentRowCardPadding;
    const double right = agentRowCardPadding + inner;
    for (auto* button : buttons_) {
      // A button gets what is left of the row: with 30 points left, one that wants 80 gets 30, and
      // those after it get 0. They do not wrap to a second row.
      const double w = std::min<double>(button->sizeHint().width(), std::max(0.0, right - x));
      laid.buttons.emplace_back(int(x), int(y), int(w), int(agentNextStepButtonHeight));
      x += w + agentNextStepButtonGap;
    }
    const int side = spinner_->sizeHint().width();
    // The spinner's place is kept after the last button even while it is hidden, so showing it
    // moves nothing.
    laid.spinner = QRect(int(x), int(y + (agentNextStepButtonHeight - side) / 2), side, side);
    y += agentNextStepButtonHeight + agentNextStepSpacing;
  }
  laid.note = block(state_.note, noteFont());
  // y stands one spacing past the last block. With a padding of 10, a spacing of 6 and one block
  // 14 high, y is 30 and the height 30 - 6 + 10 = 34.
  laid.height = y - agentNextStepSpacing + agentRowCardPadding;
  // With no block there is no spacing to take off; the line above would give 14 instead of 20 for
  // the same sizes.
  if (y == agentRowCardPadding) laid.height = 2 * agentRowCardPadding;  // nothing to show
  return laid;
}

int AgentNextStepBox::heightForWidth(int width) const {
  // Before a real width is known, the one given at construction stands in.
  return int(std::ceil(layOut(width > 0 ? width : width_).height));
}

QSize AgentNextStepBox::sizeHint() const { return {width_, heightForWidth(width_)}; }

void AgentNextStepBox::resizeEvent(QResizeEvent*) { placeChildren(); }

void AgentNextStepBox::placeChildren() {
  const Laid laid = layOut(width());
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setGeometry(laid.buttons[i]);
  spinner_->setGeometry(laid.spinner);
}

void AgentNextStepBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor fg = model_.fg();
  agentPaintRowCard(p, QRectF(rect()), nimbarInk(model_.pref->light));
  const Laid laid = layOut(width());
  const auto text = [&](const QRectF& r, const std::string& t, const QFont& font, const QColor& color) {
    // A block that was laid out is at least 1 wide, so a null rectangle can only mean a missing
    // text.
    if (r.isNull()) return;
    p.setFont(font);
    p.setPen(color);
    p.drawText(r, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, q(t));
  };
  text(laid.recap, item_.text, recapFont(), agentWithAlpha(fg, 0.85));
  text(laid.ask, item_.ask, askFont(), fg);
  text(laid.note, state_.note, noteFont(), agentGray());
}

void AgentNextStepBox::press(const std::string& action) {
  // One press at a time: a second click would start another run and overwrite the state of the
  // first.
  if (state_.pressing) return;
  if (!agentInClaudeDesktop(session_)) {
    // The user answers where the session runs.
    if (model_.agentListLinks.activateAgentTerminal) model_.agentListLinks.activateAgentTerminal(session_);
    // The panel collapses even when no terminal link is set.
    model_.collapse();
    return;
  }
  state_.begin(action);
  showState();
  // The box may be deleted while the press runs. The background job only carries this pointer
  // along; it is tested and used on the main thread, where widgets live.
  QPointer<AgentNextStepBox> self(this);
  // The press function and the session id are taken now, on the calling thread, so the job reads
  // nothing from the box and a later replacement does not affect it.
  background::enqueue("zarn.nimbar.next-step", [self, run = currentPress(), action, id = session_.id] {
    const AgentDesktopSend outcome = run(action, id);
    onMain([self, outcome, action] {
      if (self) self->finish(outcome, action);
    });
  });
}

void AgentNextStepBox::finish(AgentDesktopSend outcome, const std::string& action) {
  state_.finish(outcome, action);
  showState();
  // Emitted last, so listeners find the buttons enabled and the note in place.
  emit pressFinished();
}

void AgentNextStepBox::showState() {
  const bool busy = state_.pressing.has_value();
  for (auto* button : buttons_) {
    button->setEnabled(!busy);
    // The pressed button stays bright while the others fade. The optional is read only when busy,
    // which the order of the test ensures.
    button->setDimmed(busy && button->text().toStdString() != *state_.pressing);
  }
  spinner_->setVisible(busy);
  // The note may have come or gone, so the parent layout is told to ask for the height again. The
  // children are placed here as well, because no resize event comes if the size stays the same.
  updateGeometry();
  placeChildren();
  update();
}

}  // namespace nimbar

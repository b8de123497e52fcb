/*
 * Builds the header of a request card: the agent's picture, the session's title and prompt, and a
 * chip that gives the request back to the terminal. The constructor makes the widgets once, and
 * follow() fills in what can change, looking the session up again by its id and coping when it is
 * gone. setLogoAction() separately adds or removes a press area over the picture. The chip runs
 * handBack(), which answers the request without a decision and then switches to the session's
 * terminal.
 */
#include "panel/agents/request_header.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_row_text.h"
#include "agents/requests/pending_request.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agent_backend.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

// The agent's avatar and status cursor, as its row draws them. A picture,
// not a control: only while the card can expand does a button cover it.
class LogoMark : public QWidget {
 public:
  LogoMark(std::string source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {}

  // The block is as high as the title and the prompt line beside it; the
  // press area over it follows.
  void setState(double height, AgentStatus status) {
    setFixedSize(int(agentRowAvatar + agentCursorGap + agentCursorWidth), int(height));
    // The press area is in no layout, so it is fitted by hand. This comes before the early return
    // because the height can change while the status stays the same.
    for (auto* cover : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) cover->setGeometry(rect());
    if (status == status_) return;
    status_ = status;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF avatar(0, (height() - agentRowAvatar) / 2, agentRowAvatar, agentRowAvatar);
    paintAgentAvatar(painter, avatar, source_, status_, 0, false, agentRowAvatarPx);
    paintAgentCursor(painter, QPointF(avatar.right() + agentCursorGap, avatar.center().y() - 8), status_, 0, false);
  }

 private:
  std::string source_;
  AgentStatus status_ = AgentStatus::waiting;
};

// The press area over the avatar block; the block itself draws.
class LogoButton : public QAbstractButton {
 public:
  // As a child of the mark it moves, hides and goes away with it. It takes no focus, so a click
  // leaves the keyboard where it was.
  explicit LogoButton(QWidget* mark) : QAbstractButton(mark) {
    setFocusPolicy(Qt::NoFocus);
    setGeometry(mark->rect());
  }

 protected:
  // QAbstractButton leaves paintEvent() pure virtual, so an override is required; an empty one
  // lets the picture below show through.
  void paintEvent(QPaintEvent*) override {}
};

// The hand-back chip: the app name and an arrow in the info colour.
class HandBackChip : public QAbstractButton {
 public:
  HandBackChip(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setAccessibleName(name);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Beside the text the chip needs 5 of padding at each end, a gap of 3 and an arrow of 8. A
    // name 40 wide gives 61: text from 5 to 45, arrow from 48 to 56. The offsets in paintEvent()
    // rely on this sum.
    const double width = QFontMetricsF(nimbarFont(10, QFont::Medium)).horizontalAdvance(name) + 3 + 8 + 10;
    setFixedSize(int(std::ceil(width)), int(agentHeaderChipHeight));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor info = nimbarColors().info;
    painter.setPen(Qt::NoPen);
    painter.setBrush(agentWithAlpha(info, 0.18));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setFont(nimbarFont(10, QFont::Medium));
    painter.setPen(info);
    painter.drawText(QRectF(5, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    agentPaintCardIcon(painter, "arrow.up.right", QRectF(width() - 13, 0, 8, height()), 8, info);
  }
};

// The intake's own lookup wins when it is set and returns a name. Otherwise the session's inApp()
// decides, and a missing session counts as a terminal.
QString appName(const AgentSession* session, const NimbarModel& model) {
  if (!session) return LQ("终端", "Terminal");
  if (model.agentIntake.agentAppName) {
    if (auto name = model.agentIntake.agentAppName(*session)) return QString::fromStdString(*name);
  }
  return session->inApp() ? QStringLiteral("Zarn") : LQ("终端", "Terminal");
}

}  // namespace

AgentRequestHeader::AgentRequestHeader(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request,
                                       NimbarAgentBackend* backend, QWidget* parent)
    : QWidget(parent), model_(model), request_(std::move(request)), backend_(backend) {
  // `request` was moved from in the initialiser list, so only `request_` may be used from here on.
  // The session pointer serves this constructor alone and may be null; follow() looks it up
  // afresh.
  const auto it = model.agents().find(request_->sessionId);
  const AgentSession* session = it == model.agents().end() ? nullptr : &it->second;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(int(agentRowGap));
  row->setAlignment(Qt::AlignTop);
  logo_ = new LogoMark(request_->source, this);
  row->addWidget(logo_, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(int(agentRowLineSpacing));
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  title_ = new QLabel;
  title_->setFont(nimbarFont(12, QFont::DemiBold));
  title_->setStyleSheet(QString("color: %1;").arg(agentCardInk(model).name()));
  title_->setFixedHeight(int(agentRowLineHeight));
  // Lets the layout squeeze a long title, where a label would otherwise ask for the full width of
  // its text.
  title_->setMinimumWidth(20);
  titleRow->addWidget(title_, 1);
  titleRow->addSpacing(8);
  // The host tag and the chip's name are read once, here; follow() does not renew them.
  if (session && session->host) {
    auto* tag = new QLabel(QString::fromStdString(*session->host));
    tag->setFont(nimbarFont(10, QFont::Medium));
    const QColor info = nimbarColors().info;
    tag->setStyleSheet(QString("color: %1; background: rgba(%2,%3,%4,0.18); border-radius: 4px; padding: 0 5px;")
                           .arg(info.name()).arg(info.red()).arg(info.green()).arg(info.blue()));
    tag->setFixedHeight(15);
    titleRow->addWidget(tag);
  }
  chip_ = new HandBackChip(appName(session, model), this);
  nimbarTip(chip_, LQ("交回终端处理，并切过去", "Hand back to the terminal and switch to it"));
  connect(chip_, &QAbstractButton::clicked, this, [this] { handBack(); });
  titleRow->addWidget(chip_);
  column->addLayout(titleRow);
  prompt_ = new QLabel;
  prompt_->setFont(nimbarFont(11));
  prompt_->setStyleSheet(QString("color: %1;").arg(agentCardGrey().name()));
  prompt_->setFixedHeight(int(agentRowLineHeight));
  prompt_->setMinimumWidth(20);
  column->addWidget(prompt_);
  row->addLayout(column, 1);
  // Needs the mark and both labels to exist, and gives them their first content and size.
  follow();
}

// Can be called at any time after construction. Without a session the title falls back to the
// session id, the prompt is empty and hidden, and the status is waiting.
void AgentRequestHeader::follow() {
  const auto it = model_.agents().find(request_->sessionId);
  const AgentSession* session = it == model_.agents().end() ? nullptr : &it->second;
  const QString title = QString::fromStdString(session ? agentRowTitle(*session) : request_->sessionId);
  // Setting a label only when its text differs spares needless layout work.
  if (title_->text() != title) title_->setText(title);
  const std::string prompt = session ? agentPromptLine(*session) : std::string();
  if (prompt_->text().toStdString() != prompt) prompt_->setText(QString::fromStdString(prompt));
  prompt_->setHidden(prompt.empty());
  // The picture block covers two text lines and their gap, or just the avatar when no prompt line
  // is shown.
  const double blockHeight = prompt.empty() ? agentRowAvatar : 2 * agentRowLineHeight + agentRowLineSpacing;
  // The cast holds because the constructor puts a LogoMark into `logo_` and nothing replaces it.
  static_cast<LogoMark*>(logo_)->setState(blockHeight, session ? session->status : AgentStatus::waiting);
}

void AgentRequestHeader::setLogoAction(std::function<void()> onLogo, bool expanded) {
  onLogo_ = std::move(onLogo);
  if (!onLogo_) {
    // Without an action there is nothing to press: no control stays behind,
    // hidden or nameless, for a screen reader to find.
    if (logoButton_) {
      logoButton_->hide();
      // Deleted later rather than now, since a click on this very button may have led here.
      logoButton_->deleteLater();
    }
    // Cleared by hand: the QPointer would keep pointing at the button until the deferred delete,
    // and a new action set before then would reuse a dying button.
    logoButton_ = nullptr;
    return;
  }
  if (!logoButton_) {
    // Made once and kept while actions change: the click handler reads `onLogo_` when it runs, so
    // a new action needs no new connection.
    logoButton_ = new LogoButton(logo_);
    // A copy runs: the action may set the next one while it runs.
    connect(logoButton_, &QAbstractButton::clicked, this, [this] {
      if (auto action = onLogo_) action();
    });
    // Qt does not show a child added to a parent that is already visible. If the mark is not shown
    // yet, the button appears along with it.
    if (logo_->isVisible()) logoButton_->show();
  }
  const QString tip = expanded ? LQ("收起", "Collapse") : LQ("展开全部内容", "Show everything");
  logoButton_->setAccessibleName(tip);
  nimbarTip(logoButton_, tip);
}

// Whether the session is known is read before the answer goes out, because answering may change
// the model's sessions. For an unknown session the request is still answered, but there is no
// terminal to switch to and the panel stays open.
void AgentRequestHeader::handBack() {
  const auto request = request_;
  const bool known = model_.agents().count(request->sessionId) > 0;
  model_.respondAgent(*request, std::nullopt);
  if (!known) return;
  model_.noteAgentVisited(request->sessionId);
  if (backend_) backend_->activateAgentTerminal(model_, request->sessionId);
  model_.collapse();
}

}  // namespace nimbar

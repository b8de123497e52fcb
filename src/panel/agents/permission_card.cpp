/*
 * Shows one permission request and turns the user's choice into a call on the model. The mode,
 * note, draft and expanded flag live in rules_, and the widgets are redrawn from it: an action
 * changes rules_ first, then buildMainBlock() replaces the command, diff or parameter block, then
 * refresh() updates texts, colours and visibility. Changes made by the user on the card also
 * report a new size to the panel. Allow, Deny, Always and Bypass each end in a model call made on
 * a local copy of the request pointer.
 */
#include "panel/agents/permission_card.h"

#include "agents/record/agent_session.h"
#include "agents/requests/answer_body.h"
#include "agents/requests/request_text.h"
#include "agents/requests/tool_parameters.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_blocks.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/request_header.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// Gives the local time of day in the system locale's short format; the date is dropped.
std::string shortTime(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat).toStdString();
}

}  // namespace

AgentPermissionCard::AgentPermissionCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request,
                                         bool inlineCard, NimbarAgentBackend* backend, QWidget* parent)
    : QWidget(parent), model_(model), request_(request), inline_(inlineCard), rules_(request) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(int(agentCardPartSpacing));
  if (!inline_) {
    header_ = new AgentRequestHeader(model, request_, backend);
    column->addWidget(header_);
  }
  body_ = new QVBoxLayout;
  body_->setSpacing(int(agentCardBodySpacing));
  column->addLayout(body_);

  auto* labelRow = new QHBoxLayout;
  labelRow->setSpacing(int(agentCardLabelGap));
  label_ = new AgentRequestLabel;
  labelRow->addWidget(label_, 1);
  labelRow->addWidget(new AgentWaitClock(model, request_->created), 0, Qt::AlignTop);
  body_->addLayout(labelRow);

  explanation_ = new QLabel;
  explanation_->setFont(nimbarFont(11.5));
  explanation_->setWordWrap(true);
  body_->addWidget(explanation_);
  // The explanation depends on how long the request has waited, which grows without any signal
  // from the model, so the card refreshes itself every 30 seconds.
  QTimer* explain = new QTimer(this);
  explain->setInterval(30'000);
  connect(explain, &QTimer::timeout, this, &AgentPermissionCard::refresh);
  explain->start();

  auto* links = new QHBoxLayout;
  links->setSpacing(int(agentCardLabelGap));
  toolName_ = new QLabel(q(agentToolDisplayName(request_->tool)));
  toolName_->setFont(nimbarFont(10.5, QFont::Medium, NimbarFontDesign::Monospaced));
  toolName_->setStyleSheet(QString("color: %1;").arg(agentCardGrey().name()));
  links->addWidget(toolName_);
  editLink_ = new AgentCardLink("pencil", LQ("改命令", "Edit command"));
  connect(editLink_, &QAbstractButton::clicked, this, [this] {
    rules_.mode == AgentPermissionMode::edit ? stopEditing() : startEditing();
  });
  links->addWidget(editLink_);
  noteLink_ = new AgentCardLink("text.bubble", LQ("拒绝并说明", "Deny with a note"));
  connect(noteLink_, &QAbstractButton::clicked, this, &AgentPermissionCard::startNote);
  links->addWidget(noteLink_);
  links->addStretch(1);
  body_->addLayout(links);

  noteField_ = new AgentCardField(model, LQ("告诉它为什么拒绝、该怎么做，回车发送", "Tell it why, or what to do instead. Press Return to send"));
  noteField_->setObjectName("agent-approval-note");
  noteField_->hide();
  // textEdited fires for typing but not for setText(), so resume() can fill the field without
  // running this handler.
  connect(noteField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    rules_.reason = text.toStdString();
    refresh();
  });
  connect(noteField_, &QLineEdit::returnPressed, this, &AgentPermissionCard::deny);
  body_->addWidget(noteField_);

  denyButton_ = new AgentActionButton(model, AgentActionTone::neutral);
  denyButton_->setKeyHint("Ctrl+N");
  connect(denyButton_, &QAbstractButton::clicked, this, &AgentPermissionCard::deny);
  allowButton_ = new AgentActionButton(model, AgentActionTone::primary);
  allowButton_->setKeyHint("Ctrl+Y");
  connect(allowButton_, &QAbstractButton::clicked, this, &AgentPermissionCard::allow);
  bypassButton_ = new AgentActionButton(model, AgentActionTone::danger);
  bypassButton_->setObjectName("agent-approval-bypass");
  bypassButton_->setText("Bypass");
  bypassButton_->setAccessibleName("Bypass");
  connect(bypassButton_, &QAbstractButton::clicked, this, [this] {
    // The local copy keeps the request alive until the call returns, even if the card and its own
    // reference go away meanwhile. The other answers do the same.
    const auto held = request_;
    model_.bypassAgent(*held);
  });
  buttonRow_ = agentButtonRow({denyButton_, allowButton_, bypassButton_}, this);
  column->addWidget(buttonRow_);

  // The signal names its request by id, so a card standing for another request must ignore it.
  // This path doesn't go through the buttons, and a disabled Allow button therefore doesn't stop
  // it; allow() checks for itself.
  connect(&model, &NimbarModel::agentPermissionKey, this, [this](const std::string& id, bool allowed) {
    if (id != request_->id) return;
    allowed ? allow() : deny();
  });
  // Must come last: buildMainBlock() finds its place by noteField_, and refresh() writes to the
  // labels, links and buttons and may add Always to buttonRow_.
  buildMainBlock();
  refresh();
}

// The Always button is there only while the request offers a rule to keep:
// hidden and without a name, it would still be a control on the
// accessibility bus.
void AgentPermissionCard::showAlways(const std::optional<nlohmann::json>& always) {
  if (!always) {
    if (alwaysButton_) {
      alwaysButton_->hide();
      alwaysButton_->deleteLater();  // it may be the sender of this change
      alwaysButton_ = nullptr;
    }
    return;
  }
  if (!alwaysButton_) {
    alwaysButton_ = new AgentActionButton(model_, AgentActionTone::accent);
    connect(alwaysButton_, &QAbstractButton::clicked, this, [this] {
      const auto held = request_;
      model_.allowAgent(*held, true, std::nullopt);
    });
    // The cast relies on agentButtonRow() giving its row a QHBoxLayout. Always goes directly to
    // the right of Allow, with stretch 1.
    auto* row = static_cast<QHBoxLayout*>(buttonRow_->layout());
    row->insertWidget(row->indexOf(allowButton_) + 1, alwaysButton_, 1);
    // A child added to a parent already on screen is not visible at once, so it is shown here. In
    // a row not yet visible it appears together with the row.
    if (buttonRow_->isVisible()) alwaysButton_->show();
  }
  alwaysButton_->setText(q(agentAlwaysTitle(*always)));
  alwaysButton_->setAccessibleName(alwaysButton_->text());
  nimbarTip(alwaysButton_, q(agentSuggestionLabel(*always)));
}

QColor AgentPermissionCard::tint() const { return rules_.danger() ? nimbarColors().red : nimbarColors().orange; }

// Replaces the block that shows what would run. The first match wins: a diff, then edit mode (no
// block), then a command, then the tool's parameters; with none of these mainBlock_ stays null.
// The blocks take the expanded flag and colours when they are made, so a change of these needs a
// new block.
void AgentPermissionCard::buildMainBlock() {
  if (mainBlock_) {
    // Its more-lines link may be the sender of this change.
    mainBlock_->hide();
    mainBlock_->deleteLater();
    mainBlock_ = nullptr;
  }
  const auto danger = rules_.danger();
  // The block goes directly above the editor if there is one, otherwise directly above the note
  // field, so it keeps its place across rebuilds.
  const int at = body_->indexOf(editorFrame_ ? static_cast<QWidget*>(editorFrame_) : noteField_);
  auto toggle = [this] { toggleExpanded(); };
  if (const auto& diff = rules_.diff()) {
    const QColor border = danger ? agentWithAlpha(nimbarColors().red, 0.5) : agentWithAlpha(agentCardInk(model_), 0.1);
    mainBlock_ = new AgentDiffBlock(model_, *diff, border, rules_.expanded, inline_, toggle);
  } else if (rules_.mode == AgentPermissionMode::edit) {
    return;  // the editor stands in its place
  } else if (const auto& command = rules_.command()) {
    const auto& input = request_->input;
    std::optional<std::string> note;
    // The input is free-form JSON: get<std::string>() throws on another type, and the const
    // operator[] needs an existing key, so both are checked first.
    if (input.contains("description") && input["description"].is_string()) note = input["description"].get<std::string>();
    mainBlock_ = new AgentCommandBlock(model_, *command, note, nimbarColors().orange, true,
                                       danger ? danger->segment : std::nullopt, rules_.expanded, inline_, toggle);
  } else if (const auto rows = agentToolParameters(request_->input); !rows.empty()) {
    mainBlock_ = new AgentToolParametersBlock(model_, rows, tint());
  } else {
    return;
  }
  body_->insertWidget(at, mainBlock_);
}

// Brings the widgets in line with rules_, the model and the clock. It runs on the timer and after
// every change of state, so it must be repeatable; it doesn't rebuild the main block or report a
// size change.
void AgentPermissionCard::refresh() {
  const auto danger = rules_.danger();
  const QColor tint = this->tint();
  const auto session = model_.agents().find(request_->sessionId);
  (void)session;
  label_->setContent(danger ? "exclamationmark.octagon.fill" : "exclamationmark.triangle.fill",
                     q(agentRequestTitle(agentSourceName(request_->source), request_->tool, rules_.input(), bool(danger))),
                     tint, false);
  // The explanation: danger, the wait, or the tally of earlier approvals.
  const auto now = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double, std::milli>(model_.scheduler().nowMs())));
  // The wait is measured against the model scheduler's clock, not read from the system directly,
  // and the same moment feeds both the wait level and the colour below.
  const double waited = agentElapsed(request_->created, now);
  std::optional<AgentTallyText> tally;
  const auto& approvals = model_.agentServices.approvals;
  // Approvals are counted per session and then per tool. If either has no entry, the tally stays
  // empty and the explanation does without it.
  if (auto s = approvals.find(request_->sessionId); s != approvals.end()) {
    if (auto t = s->second.find(request_->tool); t != s->second.end()) tally = AgentTallyText{t->second.count, shortTime(t->second.last), t->second.asked};
  }
  const std::optional<std::string> shortDanger = danger ? std::optional(agentDangerShortText(danger->reason)) : std::nullopt;
  explanation_->setText(q(agentRequestExplanation(request_->tool, tally, shortDanger, agentWaitLevel(request_->created, now),
                                                  waited, model_.agentOthersBusy(request_->sessionId))));
  // Danger outranks the wait: full red for danger, red at 90 % from agentOverdueAfter on (that
  // exact value included), otherwise ink at 70 %.
  const QColor explainColor = danger ? nimbarColors().red
                              : waited >= agentOverdueAfter ? agentWithAlpha(nimbarColors().red, 0.9)
                                                            : agentWithAlpha(agentCardInk(model_), 0.7);
  explanation_->setStyleSheet(QString("color: rgba(%1,%2,%3,%4);").arg(explainColor.red()).arg(explainColor.green())
                                  .arg(explainColor.blue()).arg(explainColor.alphaF()));
  // Caps the wrapped text at two lines, rounded up with one pixel to spare: a line spacing of 14.3
  // gives 28.6, then 29, then a maximum of 30.
  explanation_->setMaximumHeight(int(std::ceil(QFontMetricsF(explanation_->font()).lineSpacing() * 2)) + 1);

  const bool editing = rules_.mode == AgentPermissionMode::edit;
  editLink_->setVisible(rules_.canEdit());
  editLink_->setLink(editing ? "arrow.uturn.backward" : "pencil",
                     editing ? LQ("还原命令", "Revert") : LQ("改命令", "Edit command"));
  noteLink_->setVisible(rules_.showsNoteLink());
  // The frame exists only once an edit has started. A diff hides it even in edit mode, matching
  // buildMainBlock(), where the diff comes first.
  if (editorFrame_) {
    editorFrame_->setVisible(editing && !rules_.diff());
    editorFrame_->setTint(tint);
    editorFrame_->setEditorHeight(rules_.editorHeight());
  }
  noteField_->setVisible(rules_.mode == AgentPermissionMode::reason);

  denyButton_->setText(q(rules_.denyTitle()));
  denyButton_->setAccessibleName(denyButton_->text());
  allowButton_->setText(q(rules_.allowTitle()));
  allowButton_->setAccessibleName(allowButton_->text());
  allowButton_->setTone(danger ? AgentActionTone::danger : AgentActionTone::primary);
  allowButton_->setEnabled(!rules_.allowBlocked());
  showAlways(rules_.alwaysSuggestion());
  bypassButton_->setVisible(rules_.showsBypass());
  nimbarTip(bypassButton_, q(agentBypassTip(request_->source)));
  // Inline cards have no header. On the others the logo expands or collapses a long request; while
  // editing, or for a short one, a null action takes that away.
  if (header_) {
    header_->setLogoAction(rules_.isLong() && !editing ? std::function<void()>([this] { toggleExpanded(); }) : nullptr,
                           rules_.expanded);
  }
  update();
}

void AgentPermissionCard::allow() {
  // Repeated here although refresh() disables the button, because the keyboard signal calls this
  // method directly.
  if (rules_.allowBlocked()) return;
  const auto request = request_;
  // The false marks a one-time approval, where the Always button passes true and no input of its
  // own.
  model_.allowAgent(*request, false, rules_.allowInput());
}

// The button, Return in the note field and the keyboard signal all end here, so each sends the
// message that rules_ makes for the current state.
void AgentPermissionCard::deny() {
  const auto request = request_;
  const std::string body = agentDecision(false, request->source, std::nullopt, std::nullopt, rules_.denyMessage());
  model_.respondAgent(*request, body);
}

void AgentPermissionCard::toggleExpanded() {
  rules_.expanded = !rules_.expanded;
  buildMainBlock();
  refresh();
  agentCardSizeChanged(model_);
}

void AgentPermissionCard::draftEdited() {
  const std::string text = editor_->command();
  // QPlainTextEdit also emits textChanged when only formatting changes; an unchanged text needs no
  // refresh.
  if (text == rules_.draft) return;
  // Danger and height both follow from the draft, so the old values must be taken before it is
  // replaced. The panel is told of a new size only if one of them differs, which spares it a
  // layout for most keystrokes on the same line.
  const bool wasDanger = bool(rules_.danger());
  const double height = rules_.editorHeight();
  rules_.draft = text;
  refresh();
  if (bool(rules_.danger()) != wasDanger || height != rules_.editorHeight()) agentCardSizeChanged(model_);
}

// Expects rules_ to be in the new mode already. The size is reported last, when the new block and
// the visible fields are in place.
void AgentPermissionCard::modeChanged() {
  buildMainBlock();
  refresh();
  agentCardSizeChanged(model_);
}

// The editor lays out the whole command: it is made when an edit starts
// (or is carried over to a redrawn card), not with the card.
void AgentPermissionCard::showDraftInEditor() {
  if (!editor_ && rules_.canEdit()) {
    editor_ = new AgentCommandEditor(rules_.draft, model_.pref->light);
    editor_->setObjectName("agent-approval-editor");
    editorFrame_ = new AgentCommandEditorFrame(editor_);
    editorFrame_->hide();
    // Connected after the editor has its first text, so filling it doesn't count as an edit. The
    // frame starts hidden, and refresh() shows it in edit mode.
    connect(editor_, &QPlainTextEdit::textChanged, this, &AgentPermissionCard::draftEdited);
    body_->insertWidget(body_->indexOf(noteField_), editorFrame_);
    return;
  }
  if (editor_) {
    // Without the blocker, setting the text would run draftEdited() as if the user had typed it.
    QSignalBlocker quiet(editor_);
    editor_->setCommand(rules_.draft);
  }
}

// rules_ goes first because it supplies the draft for the editor, and the editor must exist before
// modeChanged() can show it. If the request can't be edited, editor_ may still be null.
void AgentPermissionCard::startEditing() {
  rules_.startEditing();
  showDraftInEditor();
  modeChanged();
  if (editor_) {
    // Waits for the event loop so that the editor is shown before it takes the focus, and
    // activates the window because only an active window gets key input. With the editor as
    // context, the call is dropped if it is destroyed first.
    QTimer::singleShot(0, editor_, [editor = editor_] {
      editor->window()->activateWindow();
      editor->setFocus(Qt::OtherFocusReason);
    });
  }
}

// The editor is only hidden, not deleted; the next edit fills it again through
// showDraftInEditor().
void AgentPermissionCard::stopEditing() {
  rules_.stopEditing();
  modeChanged();
}

void AgentPermissionCard::resume(const AgentPermissionRules& rules) {
  rules_ = rules;
  // A new card has no editor yet, so one is made only if the carried-over mode needs it; an
  // existing one always gets the carried-over draft.
  if (editor_ || rules_.mode == AgentPermissionMode::edit) showDraftInEditor();
  noteField_->setText(q(rules_.reason));
  buildMainBlock();
  refresh();
}

void AgentPermissionCard::startNote() {
  rules_.startNote();
  modeChanged();
  QTimer::singleShot(0, noteField_, [field = noteField_] {
    field->window()->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace nimbar

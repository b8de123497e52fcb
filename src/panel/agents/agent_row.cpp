/*
 * Draws one agent session as a clickable row and turns hover, clicks and button presses into calls
 * on the model. What it shows comes from two stored values, the session record and a presentation
 * gathered from the model; a new record goes through a comparison first, and a change leads to new
 * accessible texts, newly placed controls and a repaint. The controls are real child buttons while
 * the rest is painted, so placing and painting both count widths from the right edge and must
 * agree. Painting also notes which time text and cursor state it drew, and the timer calls compare
 * against those notes to skip needless repaints. Calls into the model may destroy the row, so code
 * that goes on after one checks that it still exists.
 */
#include "panel/agents/agent_row.h"

#include "agents/hub/agent_liveness.h"
#include "agents/list/agent_app_lookup.h"
#include "agents/list/agent_cursor.h"
#include "agents/list/agent_list_geometry.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/list/agent_row_text.h"
#include "agents/list/agent_session_places.h"
#include "agents/list/agent_status_text.h"
#include "agents/sources/session_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_row_controls.h"
#include "panel/agents/agent_row_menu.h"
#include "panel/agents/agent_panel.h"
#include "panel/agents/agent_row_paint.h"
#include "panel/controls/focus_ring.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/right_click.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <tuple>

namespace nimbar {

namespace {

bool hasItem(const AgentRowPresentation& p, const char* item) {
  return std::find(p.rowItems.begin(), p.rowItems.end(), item) != p.rowItems.end();
}

// The scheduler counts milliseconds and agentElapsed takes seconds, hence the division.
std::string elapsedText(const NimbarModel& model, AgentDate since) {
  return agentElapsed(since, model.scheduler().nowMs() / 1000);
}

}  // namespace

// Collects by value what the row shows from outside its session record, so that setSession can
// find a change with one comparison. Something new taken from the model for drawing belongs in
// here too, or its change would not cause a repaint. The language is included because it changes
// texts while the record stays the same.
AgentRowPresentation agentRowPresentation(const NimbarModel& model, const AgentSession& session) {
  const NimbarPreferences& pref = *model.pref;
  AgentRowPresentation p;
  // Motion needs both the preference and a false model.rm(); either one alone stops it.
  p.animated = pref.pixelAnim && !model.rm();
  p.statusText = pref.agentStatusText;
  p.unread = model.agentUnread->count(session.id) > 0;
  p.lastVisited = *model.agentLastVisited == session.id;
  p.expanded = *model.agentDetail == session.id;
  p.rowItems = model.layout().row;
  p.surface = model.surface();
  p.ink = nimbarInk(pref.light);
  p.tone = nimbarToneFor(model.snapshot->theme, pref.light);
  p.statusColors = pref.agentStatusColors;
  p.english = nimbarEnglish();
  const AgentRowTask task = agentRowTask(session, *model.snapshot);
  p.taskTitle = task.taskTitle;
  p.taskColor = task.taskColor;
  p.stepTitle = task.stepTitle;
  p.bypassed = model.agentBypassed->count(session.id) > 0;
  return p;
}

AgentRow::AgentRow(NimbarModel& model, const AgentSession& session, QWidget* parent)
    : QAbstractButton(parent), model_(model), session_(session), presentation_(agentRowPresentation(model, session)) {
  setObjectName(q("nimbar-agent-row-" + session.id));
  // Tab reaches the row; a click leaves the keyboard where it was (a note
  // being typed in a card keeps it).
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  // The handlers below keep their own copy of the id, so they don't read session_ while the model
  // may be replacing or destroying the row.
  const std::string id = session.id;
  QPointer<AgentRow> self(this);
  expand_ = new AgentGlyphButton(AgentGlyphButton::Glyph::chevronDown, this);
  connect(expand_, &QAbstractButton::clicked, this, [this, id] { model_.toggleAgentDetail(id, true); });
  archive_ = new AgentGlyphButton(AgentGlyphButton::Glyph::archive, this);
  archive_->setAccessibleName(LQ("归档这个会话", "Archive this session"));
  nimbarTip(archive_, LQ("归档", "Archive"));
  connect(archive_, &QAbstractButton::clicked, this, [this, id] { model_.archiveAgent(id); });
  notYet_ = new AgentTextButton(LQ("还没", "Not yet"), nimbarFont(11), agentGray(), this);
  checkOff_ = new AgentTextButton(LQ("勾掉", "Check off"), nimbarFont(11, QFont::DemiBold), nimbarColors().green, this);
  connect(notYet_, &QAbstractButton::clicked, this, [this, id] {
    dismissBoundStep(model_, id);
  });
  connect(checkOff_, &QAbstractButton::clicked, this, [this, id] {
    completeBoundStep(model_, id);
  });
  // The base class emits this signal from inside its mouse release handling, while mouseClicks_
  // still holds the count of the press. A press from the keyboard or an accessibility tool finds
  // it empty, which is how the two are told apart.
  connect(this, &QAbstractButton::clicked, this, [this] { clicked(mouseClicks_.has_value()); });
  NimbarRightClick::attach(
      this, [self](QMouseEvent* event) { if (self) self->showMenu(event->globalPosition().toPoint()); },
      q("agent-row-" + id));
  // Both calls use the four child buttons, so they must come after all of them are made.
  refreshAccessibility();
  placeControls();
}

AgentRow::~AgentRow() {
  // A row that goes away under the pointer gives its hover back.
  if (hovering_) model_.agentRowHoverEnded(session_.id);
}

// The object name and the button handlers keep the id given to the constructor, so the new record
// has to be of the same session. An equal record with an equal presentation returns early, which
// lets a caller pass records on at each model change at little cost.
void AgentRow::setSession(const AgentSession& session) {
  AgentRowPresentation next = agentRowPresentation(model_, session);
  if (session == session_ && next == presentation_) return;
  session_ = session;
  presentation_ = std::move(next);
  // The button holds its colour itself and is not part of the comparison, so it is given the
  // current green each time.
  checkOff_->setColor(nimbarColors().green);
  refreshAccessibility();
  placeControls();
  update();
}

void AgentRow::restyle() {
  presentation_ = agentRowPresentation(model_, session_);
  checkOff_->setColor(nimbarColors().green);
  refreshAccessibility();
  placeControls();
  update();
}

// Time is cut into numbered frames of the row's own interval, and a frame is handled once however
// often the timer ticks. With an interval of 0.1, the times 1.02 and 1.04 both round to frame 10,
// so the second call returns false.
bool AgentRow::animate(double time) {
  const double interval = frameInterval();
  if (interval >= agentRestFrame) return false;
  // Rounded, so ticks that land exactly on the frame grid never share a
  // frame through a rounding error.
  const auto frame = std::llround(time / interval);
  if (frame == frame_) return false;
  // Stored before the blink test, so that a frame found to change nothing is not looked at again.
  frame_ = frame;
  time_ = time;
  // A row that only blinks changes its picture when the cursor comes or goes.
  if (!agentBusy(session_.status) && agentCursorVisible(session_.status, time, presentation_.animated) == cursorShown_)
    return false;
  // Only the avatar and cursor area is marked. paintEvent still runs in full, but Qt clips it to
  // that area.
  update(movingRect());
  return true;
}

// The comparison is with the text last painted, which paintTexts stores. Until that paint has
// happened, a further tick with a differing text asks for it again.
void AgentRow::tick(double time) {
  time_ = time;
  if (!hasItem(presentation_, "time") || q(elapsedText(model_, agentLastActive(session_))) == elapsed_) return;
  placeControls();  // the time tag's width moves the expand button
  update();
}

// The avatar and cursor columns left of the texts, the whole body high: a
// turning or scaled logo stays inside.
QRect AgentRow::movingRect() const {
  return QRect(0, 0, static_cast<int>(agentRowTextStart), static_cast<int>(std::ceil(agentRowBodyHeight(session_))));
}

double AgentRow::frameInterval() const { return agentRowFrameInterval(session_.status, presentation_.animated); }

double AgentRow::rowHeight() const { return agentRowHeight(session_); }

// Builds the spoken name from the same texts that paintTexts draws, leaving out empty ones so that
// no stray commas appear. It has to run after presentation_ is set, because the wording depends on
// whether the row is expanded.
void AgentRow::refreshAccessibility() {
  QStringList parts;
  auto add = [&](const std::string& t) { if (!t.empty()) parts << q(t); };
  add(agentRowTitle(session_));
  for (const auto& tag : agentRowTags(session_, {}, true, false, agentAppIcon)) add(tag.text);  // "DANGER", the host
  add(agentRowStatusLabel(session_));
  add(agentPromptLine(session_));
  add(agentReplyLine(session_));
  if (auto a = agentActivity(session_)) {
    add(a->lead);
    add(a->rest);
  }
  setAccessibleName(parts.join(", "));
  // The button text is not drawn, since paintEvent paints the row itself without the base class.
  setText(accessibleName());
  const bool expanded = presentation_.expanded;
  if (session_.host) setAccessibleDescription(expanded ? LQ("收起会话", "Collapse session") : LQ("展开会话", "Expand session"));
  else setAccessibleDescription(LQ("跳到来源应用；Alt 单击展开会话", "Goes to its app; Alt-click to expand the session"));
  expand_->setAccessibleName(expanded ? LQ("收起会话", "Collapse session") : LQ("展开会话", "Expand session"));
  expand_->setObjectName(q("agent-row-expand-" + session_.id));
  if (expanded) nimbarTip(expand_, LQ("收起", "Collapse"), "Esc");
  else nimbarTip(expand_, LQ("展开", "Expand"));
}

// Whether the archive button's place is kept on the title line. The opened
// row keeps it also without the pointer: its chevron shows then, and must
// not move aside when the pointer comes to click it.
bool AgentRow::archiveSlot() const {
  return (hovering_ || presentation_.expanded) && hasItem(presentation_, "archive");
}

// Works from the right edge to the left: archive, time tag, expand button. paintTexts reserves the
// same places in the same order, so a width or gap changed here must change there too, or the tags
// would run under the buttons.
void AgentRow::placeControls() {
  const bool showExpand = hovering_ || presentation_.expanded;
  const bool showArchive = hovering_ && hasItem(presentation_, "archive");
  const double top = agentRowTopPadding;
  double x = width() - agentRowInset;
  if (archiveSlot()) {
    x -= agentArchiveButtonWidth;
    archive_->setGeometry(qRound(x), qRound(top), 16, 18);
    x -= 6;
  }
  archive_->setVisible(showArchive);
  if (hasItem(presentation_, "time")) {
    const QString elapsed = q(elapsedText(model_, agentLastActive(session_)));
    // The time tag is painted, not a widget, so its place is worked out from its text: a text 20
    // wide takes 20 + 10 for the tag and 6 for the gap, and moves the expand button 36 to the
    // left.
    x -= QFontMetricsF(nimbarFont(10, QFont::Medium)).horizontalAdvance(elapsed) + 10 + 6;
  }
  expand_->setGlyph(presentation_.expanded ? AgentGlyphButton::Glyph::chevronUp : AgentGlyphButton::Glyph::chevronDown);
  if (showExpand) expand_->setGeometry(qRound(x - agentExpandButtonWidth), qRound(top), 16, 18);
  expand_->setVisible(showExpand);
  const bool step = presentation_.stepTitle.has_value();
  const double stepTop = agentRowBodyHeight(session_);
  if (step) {
    const QSize c = checkOff_->sizeHint(), n = notYet_->sizeHint();
    // Centred in the 26 high strip under the body: a button 18 high starts 4 below the body's end.
    // The other button is then placed 8 to its left, so this one must be placed first.
    checkOff_->setGeometry(width() - qRound(agentRowInset) - c.width(), qRound(stepTop + (26 - c.height()) / 2.0), c.width(), c.height());
    notYet_->setGeometry(checkOff_->x() - 8 - n.width(), checkOff_->y(), n.width(), n.height());
  }
  checkOff_->setVisible(step);
  notYet_->setVisible(step);
  placeAccessNotice();
}

// Under everything else while the Claude desktop app waits on an access
// request; made again only when what it shows changed. Clicks go through
// to the row, which jumps to the app where the request is answered.
void AgentRow::placeAccessNotice() {
  const auto& make = agentPanelSlots().desktopAccessNotice;
  const bool wanted = make && agentCanApproveDesktopAccess(session_);
  // Ties references to the three fields that decide whether the notice is still right; other
  // changes in the record leave the existing widget in place.
  const auto shows = [](const AgentSession& s) { return std::tie(s.tool, s.detail, s.waitParameters); };
  // Deleting the widget also clears the QPointer, so the next step sees none and makes a new one
  // if it is still wanted.
  if (notice_ && (!wanted || shows(noticeSession_) != shows(session_))) delete notice_.data();
  if (wanted && !notice_) {
    notice_ = make(model_, session_, this);
    noticeSession_ = session_;
    // The slot may return null; then nothing is placed, and the next placement asks it again.
    if (notice_) {
      notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
      notice_->show();
    }
  }
  if (!notice_) return;
  const double height = agentDesktopAccessNoticeHeight(session_);
  // Measured up from the height the record calls for, not from the widget's present height, so it
  // is right even before the row has been resized.
  notice_->setGeometry(0, qRound(agentRowHeight(session_) - height), width(), qRound(height));
}

void AgentRow::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  placeControls();
}

void AgentRow::setHovering(bool on) {
  if (on == hovering_) return;
  // Set before the model is told. If the row is destroyed during the begin call, its destructor
  // sees the flag and ends the hover; during the end call the flag is already false, so the end is
  // not reported twice.
  hovering_ = on;
  const std::string id = session_.id;
  QPointer<AgentRow> self(this);
  if (on) model_.agentRowHoverBegan(id);
  else model_.agentRowHoverEnded(id);
  if (!self) return;
  placeControls();
  update();
}

void AgentRow::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  setHovering(true);
}

void AgentRow::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

// Qt passes a double click on to this handler, so the event type gives the count. A double click
// thus reaches the model as two clicks, first with 1 and then with 2. Alt counts as it was at the
// press, not at the release.
void AgentRow::mousePressEvent(QMouseEvent* event) {
  mouseClicks_ = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
  mouseOption_ = event->modifiers().testFlag(Qt::AltModifier);
  QAbstractButton::mousePressEvent(event);
}

void AgentRow::mouseReleaseEvent(QMouseEvent* event) {
  QPointer<AgentRow> self(this);
  QAbstractButton::mouseReleaseEvent(event);
  // Cleared only after the base class has emitted the click, so that a later keyboard press is not
  // taken for a mouse click. The click may have destroyed the row, hence the check.
  if (self) mouseClicks_.reset();
}

void AgentRow::clicked(bool fromMouse) {
  const std::string id = session_.id;
  if (!fromMouse) return model_.clickAgentRow(id, std::nullopt);
  model_.clickAgentRow(id, NimbarModel::AgentRowMouse{*mouseClicks_, mouseOption_});
}

// Looks the session up again by id, so the menu is built from the model's present record; a
// session that has gone gets no menu.
void AgentRow::showMenu(QPoint global) {
  auto it = model_.agents().find(session_.id);
  if (it == model_.agents().end()) return;
  showAgentSessionMenu(model_, model_.agentSessionMenu(it->second), global, this);
}

void AgentRow::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const AgentRowPresentation& pr = presentation_;
  const double bodyH = agentRowBodyHeight(session_);
  const double w = width();
  // Background.
  const QRectF body(0, 0, w, bodyH);
  // The opened row gets the surface with a thin layer of ink over it, a hovered one the surface
  // alone. Both end with the body, leaving the step strip and the notice without a background.
  if (pr.expanded) {
    QColor ink = pr.ink;
    ink.setAlphaF(agentRowExpandedInkOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(pr.surface);
    p.drawRoundedRect(body, 8, 8);
    p.setBrush(ink);
    p.drawRoundedRect(body, 8, 8);
  } else if (hovering_) {
    p.setPen(Qt::NoPen);
    p.setBrush(pr.surface);
    p.drawRoundedRect(body, 8, 8);
  }
  // Avatar column.
  const double cy = bodyH / 2;
  const QRectF avatar(agentRowInset, cy - agentRowAvatar / 2, agentRowAvatar, agentRowAvatar);
  paintAgentAvatar(p, avatar, session_.source, session_.status, time_, pr.animated, agentRowAvatarPx);
  if (pr.unread) {
    p.setPen(Qt::NoPen);
    p.setBrush(nimbarColors().info);
    // Reaches 3 to each side of the avatar's top right corner, so the dot is centred on it. Unread
    // takes precedence over the last visited mark.
    p.drawEllipse(QRectF(avatar.right() - 6 + 3, avatar.top() - 3, 6, 6));
  } else if (pr.lastVisited) {
    paintAgentLastVisitedMark(p, QPointF(avatar.right() - 12 + 8, avatar.top() - 5));
  }
  if (auto corner = agentAppCornerTag(session_)) {
    // Bottom-trailing on the avatar, then 5 right and 3 down: the tag ends
    // before the status cursor, whatever its text's width.
    const QFont f = nimbarFont(8, QFont::Medium);
    const double tagW = std::ceil(QFontMetricsF(f).horizontalAdvance(q(*corner))) + 6;
    // A text 13.2 wide gives a tag of 14 + 6 = 20, running from 15 left of the avatar's right edge
    // to 5 beyond it. Longer texts grow to the left only.
    const QRectF r(avatar.right() + 5 - tagW, avatar.bottom() + 3 - 11, tagW, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8E, 0x8E, 0x93, 46));
    p.drawRoundedRect(r, 3, 3);
    p.setFont(f);
    p.setPen(agentGray());
    p.drawText(r, Qt::AlignCenter, q(*corner));
  } else if (auto badge = agentAppBadge(session_, agentAppIcon)) {
    const QRectF r(avatar.right() - agentAppBadgeSize + 3, avatar.bottom() - agentAppBadgeSize + 3, agentAppBadgeSize, agentAppBadgeSize);
    p.drawImage(r, *badge);
  }
  paintAgentCursor(p, QPointF(agentRowInset + agentRowAvatar + agentCursorGap, cy - agentCursorBox / 2), session_.status,
                   time_, pr.animated);
  // Must match what was just painted, as animate compares with it to decide whether a blink needs
  // a repaint.
  cursorShown_ = agentCursorVisible(session_.status, time_, pr.animated);
  paintTexts(p, bodyH);
  if (pr.stepTitle) {
    p.setFont(nimbarFont(11));
    p.setPen(agentGray());
    // The question ends 6 before the left one of the two buttons, and is shortened to fit.
    const double right = notYet_->isVisible() ? notYet_->x() - 6 : w - agentRowInset;
    const QRectF r(agentRowTextStart, bodyH, std::max(0.0, right - agentRowTextStart), agentStepPromptHeight);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(q(agentStepQuestion(*pr.stepTitle)), Qt::ElideRight, r.width()));
  }
  nimbarPaintFocusRing(p, *this, body, 8);
}

// Gathers the lines there are, centres them as a block with the title, then fills the title line
// from the right so that the title gets what is left.
void AgentRow::paintTexts(QPainter& p, double bodyH) {
  const AgentRowPresentation& pr = presentation_;
  const double x = agentRowTextStart;
  std::vector<std::pair<std::string, std::optional<AgentActivity>>> lines;
  if (auto t = agentPromptLine(session_); !t.empty()) lines.push_back({t, std::nullopt});
  if (auto t = agentReplyLine(session_); !t.empty()) lines.push_back({t, std::nullopt});
  if (auto a = agentActivity(session_)) lines.push_back({"", a});
  if (auto t = agentSubagentLine(session_)) lines.push_back({*t, std::nullopt});
  const double top = (bodyH - agentRowLineHeight * (1 + lines.size())) / 2;
  // Right side of the title line: the controls, then the tags.
  double right = width() - agentRowInset;
  if (archiveSlot()) right -= agentArchiveButtonWidth + 6;
  if (hasItem(pr, "time")) {
    const QString elapsed = q(elapsedText(model_, agentLastActive(session_)));
    elapsed_ = elapsed;
    right -= paintAgentTag(p, QPointF(right, top + 1.5), elapsed, agentGray()) + 6;
  }
  if (hovering_ || pr.expanded) right -= agentExpandButtonWidth + 6;
  std::vector<AgentTagText> tags = agentRowTags(session_, {}, true, false, agentAppIcon);
  for (const auto& item : pr.rowItems) {
    if (item == "time" || item == "archive") continue;
    // The task tag is made here because its title and colour come from the presentation, not the
    // session record.
    if (item == "task" && pr.taskTitle && pr.taskColor) {
      tags.push_back({"▸ " + agentOneLine(*pr.taskTitle, 14), *pr.taskColor});
      continue;
    }
    for (auto& t : agentRowTags(session_, {item}, false, pr.bypassed, agentAppIcon)) tags.push_back(t);
  }
  // Drawn from last to first because each tag is placed by its right edge; read from the left they
  // keep the order of the list.
  for (auto it = tags.rbegin(); it != tags.rend(); ++it) right -= paintAgentTag(p, QPointF(right, top + 1.5), q(it->text), it->color) + 6;
  right -= 2;  // at least 8 points before the tags
  // Title and status.
  double cursor = x;
  QString status;
  QFont statusFont = nimbarFont(11);
  if (pr.statusText) status = q(agentRowStatusLabel(session_));
  const double statusW = status.isEmpty() ? 0 : QFontMetricsF(statusFont).horizontalAdvance(status) + 6;
  const QFont titleFont = nimbarFont(12, QFont::DemiBold);
  p.setFont(titleFont);
  p.setPen(model_.fg());
  // The status keeps its full width and the title gives way. With right at 260, the start at 60
  // and a status taking 46, the title gets 154; in a very narrow row it gets 0, not a negative
  // width.
  const double titleW = std::max(0.0, right - cursor - statusW);
  const QString title = QFontMetricsF(titleFont).elidedText(q(agentRowTitle(session_)), Qt::ElideRight, titleW);
  p.drawText(QRectF(cursor, top, titleW, agentRowLineHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
  // Measures the shortened title, so the status follows directly after what was drawn.
  cursor += QFontMetricsF(titleFont).horizontalAdvance(title) + 6;
  if (!status.isEmpty()) {
    QColor c = session_.status == AgentStatus::idle ? agentGray() : agentStatusColor(session_.status);
    if (session_.status == AgentStatus::ready) c.setAlphaF(0.7);
    p.setFont(statusFont);
    p.setPen(c);
    p.drawText(QRectF(cursor, top, statusW, agentRowLineHeight), Qt::AlignVCenter | Qt::AlignLeft, status);
  }
  // The one-line texts.
  const QFont lineFont = nimbarFont(11);
  const QFontMetricsF fm(lineFont);
  // These lines lie below the controls and tags, so they use the full width up to the inset.
  const double lineW = std::max(0.0, width() - agentRowInset - x);
  p.setFont(lineFont);
  double y = top + agentRowLineHeight;
  for (const auto& [text, activity] : lines) {
    const QRectF r(x, y, lineW, agentRowLineHeight);
    if (activity) {
      const QString lead = fm.elidedText(q(activity->lead), Qt::ElideRight, lineW);
      p.setPen(activity->color);
      p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, lead);
      // The two spaces are measured as the gap. If lead and gap take 66 of 200, the rest gets 134;
      // if they fill the line, the rest is left out.
      const double used = fm.horizontalAdvance(lead + "  ");
      if (!activity->rest.empty() && used < lineW) {
        p.setPen(agentGray());
        p.drawText(QRectF(x + used, y, lineW - used, agentRowLineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(q(activity->rest), Qt::ElideRight, lineW - used));
      }
    } else {
      p.setPen(agentGray());
      p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(q(text), Qt::ElideRight, lineW));
    }
    y += agentRowLineHeight;
  }
}

}  // namespace nimbar

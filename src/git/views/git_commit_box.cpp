/*
 * Builds the commit composer of the Git tab: a message row with an AI button, a commit row with an
 * options chevron, and a note row. The constructor creates the widgets once, without colours or
 * content; refresh() then copies the board's state into them and has to run again whenever that
 * state or the colours change. User input goes the other way: edits are written to the board's
 * message and announced with changed(), while clicks call the board's methods. The box holds the
 * board by reference, so the board must outlive it.
 */
#include "git/views/git_commit_box.h"
#include "git/views/git_menus.h"

#include "git/engine/git_board.h"
#include "git/views/git_message_editor.h"
#include "git/views/git_view_metrics.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/open_in_front.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/symbols.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "platform/file_reveal.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace nimbar {

namespace {

QColor faded(QColor color, double alpha) {
  // Scales the alpha the colour already has rather than replacing it: 0.5 faded by 0.5 becomes
  // 0.25.
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

// A widget that fills itself with a rounded colour.
class GitRoundedRow : public QWidget {
 public:
  GitRoundedRow(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}
  void setFill(const QColor& fill) {
    // refresh() sets the fill each time it runs; an equal colour costs no repaint.
    if (fill_ == fill) return;
    fill_ = fill;
    update();
  }
  QColor fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  double radius_;
  QColor fill_ = Qt::transparent;
};

// The hairline between the commit button and the options chevron.
class GitDivider : public QWidget {
 public:
  explicit GitDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 17); }
  // A plain field: whoever changes it must call update() as well, as refresh() does.
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Half a logical pixel, which is a single device pixel on a 2x screen.
    painter.fillRect(QRectF(0, 0, 0.5, height()), color);
  }
};


}  // namespace

// ---- GitCommitButton ----

GitCommitButton::GitCommitButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("git-commit-button");
  setText(LQ("提交", "Commit"));
  setAccessibleName(text());
  setAccessibleDescription("Ctrl+Return");
  // A click leaves the keyboard focus where it is, so typing in the message can go on.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFont(nimbarFont(gitPrimaryPt, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(static_cast<int>(gitCommitRowHeight));
}

void GitCommitButton::setInk(const QColor& color) {
  if (ink_ == color) return;
  ink_ = color;
  update();
}

QSize GitCommitButton::sizeHint() const {
  // The 30 covers the symbol (12) and gap (5) that paintEvent() draws and leaves 13 for the sides;
  // change them together.
  return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 30)),
          static_cast<int>(gitCommitRowHeight)};
}

void GitCommitButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = isDown() ? faded(ink_, 0.7) : ink_;
  const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
  const double symbol = 12;
  const double total = symbol + 5 + textWidth;
  // Centres symbol, gap and text as one group: at width 100 with a text of 43 the total is 60, so
  // the symbol starts at 20 and the text at 37.
  const double x = (width() - total) / 2;
  nimbarPaintSymbol(painter, "checkmark", QRectF(x, 0, symbol, height()), gitPrimaryPt, QFont::DemiBold, ink);
  painter.setPen(ink);
  painter.setFont(font());
  // The extra unit of width keeps rounding from clipping the last character.
  painter.drawText(QRectF(x + symbol + 5, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- GitNoteLabel ----

GitNoteLabel::GitNoteLabel(QWidget* parent) : QLabel(parent) {
  setFont(nimbarFont(10.5));
  // The layout ignores the text's width, so a long note cannot widen the box; cut() fits the text
  // to the width it gets.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, gitGray());
  setPalette(p);
}

// Keeps the whole text apart from the shown one, which may be shortened; the tip and the
// accessible name carry the whole.
void GitNoteLabel::setFullText(const QString& text) {
  if (full_ == text) return;
  full_ = text;
  setAccessibleName(text);
  nimbarTip(this, text);
  cut();
}

// QLabel would ask for room for its current text and stop the row from shrinking; zero width lifts
// that limit.
QSize GitNoteLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void GitNoteLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  cut();
}

// Cuts from full_ and not from the shown text, so characters come back when the label grows.
// Setting text during a resize starts no loop, because the label's width does not depend on its
// text.
void GitNoteLabel::cut() { setText(QFontMetricsF(font()).elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

// ---- GitCommitBox ----

GitCommitBox::GitCommitBox(NimbarGitBoard& git, QWidget* parent) : QWidget(parent), git_(git) {
  setObjectName("git-commit-composer");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(gitCommitBoxSpacing));
  buildMessageRow();
  buildCommitRow();
  buildNoteRow();
  column->addWidget(messageRow_);
  column->addWidget(commitRow_);
  column->addWidget(noteRow_);
}

void GitCommitBox::buildMessageRow() {
  messageRow_ = new GitRoundedRow(5, this);
  auto* row = new QHBoxLayout(messageRow_);
  row->setContentsMargins(5, 5, 5, 5);
  row->setSpacing(4);
  editor_ = new GitMessageEditor(messageRow_);
  editor_->edited = [this](const std::string& text) {
    // A report without a new text ends here, so changed() is not sent for nothing.
    if (git_.message == text) return;
    // Stored before the signal, so that listeners already read the new message from the board.
    git_.message = text;
    emit git_.changed();
  };
  editor_->commit = [this] { git_.commit(); };
  ai_ = new GitSymbolButton("sparkles", 12, QFont::Normal, messageRow_);
  ai_->setObjectName("git-generate-message");
  ai_->setSide(gitIconButton);
  // The same call serves to start and to stop; refresh() only switches the look and the tip.
  connect(ai_, &QAbstractButton::clicked, this, [this] { git_.generateMessage(); });
  row->addWidget(editor_, 1);
  // Keeps the button at the first line while the row grows with the message.
  row->addWidget(ai_, 0, Qt::AlignTop);
}

void GitCommitBox::buildCommitRow() {
  commitRow_ = new GitRoundedRow(5, this);
  commitRow_->setFixedHeight(static_cast<int>(gitCommitRowHeight));
  auto* row = new QHBoxLayout(commitRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  commit_ = new GitCommitButton(commitRow_);
  // The editor takes Ctrl+Return itself while it has the keyboard.
  commit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  // The shortcut arrives here as a click too, and has no effect while refresh() keeps the button
  // disabled.
  connect(commit_, &QAbstractButton::clicked, this, [this] { git_.commit(); });
  divider_ = new GitDivider(commitRow_);
  auto* divider = divider_;
  options_ = new GitSymbolButton("chevron.down", 9, QFont::Normal, commitRow_);
  options_->setObjectName("git-commit-options");
  options_->setTip(LQ("提交选项", "Commit Options"));
  options_->setFixedSize(25, static_cast<int>(gitCommitRowHeight));
  connect(options_, &QAbstractButton::clicked, this, [this] {
    // Built anew for each click, so enabled items and the check mark match the board at that
    // moment.
    QMenu* menu = optionsMenu(this);
    // Without this each closed menu would stay alive as a child of the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = options_->mapToGlobal(QPoint(0, options_->height()));
    // Only a box inside the installed controller's panel opens its menu through that controller;
    // in any other window, or without a controller, the menu opens by itself.
    if (auto* controller = nimbarInstalledController(); controller && window() == &controller->panel())
      controller->popUp(menu, at);
    else
      menu->popup(at);
  });
  row->addWidget(commit_, 1);
  row->addWidget(divider, 0, Qt::AlignVCenter);
  row->addWidget(options_);
}

void GitCommitBox::buildNoteRow() {
  noteRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(noteRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  note_ = new GitNoteLabel(noteRow_);
  note_->setObjectName("git-note");
  auto* recovery = new QPushButton(LQ("查看恢复副本", "Show Recovery Copies"), noteRow_);
  recovery->setObjectName("git-show-recovery");
  recovery->setFlat(true);
  recovery->setFont(nimbarFont(10.5));
  recovery->setCursor(Qt::PointingHandCursor);
  recovery->setFocusPolicy(Qt::NoFocus);
  recovery->setStyleSheet("QPushButton { border: none; padding: 0; color: #8e8e93; text-decoration: underline; }");
  recovery->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(recovery, &QAbstractButton::clicked, this, [this] {
    // Checked again at the click, since the board may have dropped the URL after the last
    // refresh().
    if (git_.recoveryURL) gitRevealItem(git_.recoveryURL->string());
  });
  recovery_ = recovery;
  row->addWidget(note_, 1);
  row->addWidget(recovery_);
}

QMenu* GitCommitBox::optionsMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  // False without a status as well as with nothing staged. The item below needs this on top of
  // canCommit(), because its label promises staged changes.
  const bool staged = git_.status && !git_.status->staged.empty();
  auto* commitStaged = new NimbarMenuItem(LQ("提交已暂存的更改", "Commit Staged Changes"), [this] { git_.commit(); }, menu);
  commitStaged->setEnabled(git_.canCommit() && staged);
  menu->addAction(commitStaged);
  menu->addSeparator();
  menu->addAction(new NimbarMenuItem(LQ("生成提交说明", "Generate Commit Message"), [this] { git_.generateMessage(); }, menu));
  auto* all = new NimbarMenuItem(LQ("AI 根据全部改动生成", "Generate from All Changes"),
                                 [this] { git_.setAIAllChanges(!git_.aiAllChanges()); }, menu);
  all->setCheckable(true);
  all->setChecked(git_.aiAllChanges());
  menu->addAction(all);
  return menu;
}


void GitCommitBox::refresh(const GitColors& colors) {
  colors_ = colors;
  editor_->setBoundText(git_.message);
  editor_->setForeground(colors.fg);
  // The row's height follows the message, so it has to be set again after each edit.
  messageRow_->setFixedHeight(static_cast<int>(gitMessageRowHeight(git_.message)));
  // The cast holds because buildMessageRow() creates this row as a GitRoundedRow; the casts for
  // the commit row and the divider rest on buildCommitRow() in the same way.
  static_cast<GitRoundedRow*>(messageRow_)->setFill(faded(colors.ink, 0.08));
  // The presence of a value means a run is under way; what it holds does not matter here.
  const bool generating = git_.generating.has_value();
  ai_->setBusy(generating);
  ai_->setTip(generating ? LQ("停止生成", "Stop generating") : LQ("生成提交说明", "Generate Commit Message"));
  ai_->setColor(faded(colors.fg, 0.75));
  // Does not depend on `generating`: the button must stay clickable during a run, as the click
  // then stops it.
  ai_->setEnabled(git_.status.has_value());
  const bool can = git_.canCommit();
  commit_->setEnabled(can);
  const QColor ink = faded(Qt::white, can ? 1.0 : 0.6);
  commit_->setInk(ink);
  // The chevron shares the dimmed ink but is not disabled, so its menu stays reachable when no
  // commit is possible.
  options_->setColor(ink);
  static_cast<GitRoundedRow*>(commitRow_)->setFill(faded(nimbarColors().blue, can ? 0.85 : 0.35));
  auto* divider = static_cast<GitDivider*>(divider_);
  divider->color = faded(colors.fg, 0.3);
  divider->update();
  // An empty note counts as none.
  const bool noted = git_.note && !git_.note->empty();
  note_->setFullText(noted ? QString::fromStdString(*git_.note) : QString());
  recovery_->setVisible(noted && git_.recoveryURL.has_value());
  // Hiding the whole row, not just the label, lets the layout take back its height and the spacing
  // above it.
  noteRow_->setVisible(noted);
}

}  // namespace nimbar

/*
 * Builds the launcher's widgets: two header buttons, the folder and target menus, and the composer
 * that gathers a folder, a tool, a target and a first prompt. The choices live in the
 * AgentLauncher: the widgets write to it through chooseFolder, chooseSource, chooseTarget and
 * setPrompt, and its changed signal makes the composer's refresh() copy its fields back into the
 * widgets. The sessions are collected anew from the model each time the launcher needs them.
 * Opening and closing also call the model's sizeChanged hook, so that the panel is laid out again.
 */
#include "panel/launcher/launcher_views.h"

#include "agents/record/agent_session.h"
#include "agents/list/agent_status_text.h"
#include "agents/terminal/agent_launcher.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/marked_text.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/spinner.h"
#include "panel/chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// Uses the home service of the model when one is set, else Qt's home folder. The launcher and the
// folder menu both ask here, so they agree on what counts as home.
std::filesystem::path homeOf(const NimbarModel& model) {
  const auto& home = model.agentIntake.services.home;
  return home ? std::filesystem::path(home()) : std::filesystem::path(QDir::homePath().toStdString());
}

// Closes first, so that a layout run from sizeChanged already sees the launcher closed. The hook
// is tested because it can be empty: the controller clears it when it stops.
void closeLauncher(NimbarModel& model, AgentLauncher& launcher) {
  launcher.close();
  if (model.sizeChanged) model.sizeChanged();
}

}  // namespace

// Copies the sessions and drops their ids, so the result stays usable when the model's own list
// changes afterwards.
std::vector<AgentSession> launcherSessions(const NimbarModel& model) {
  std::vector<AgentSession> out;
  for (const auto& [id, session] : model.agents()) out.push_back(session);
  return out;
}

void showAgentLauncher(NimbarModel& model, AgentLauncher& launcher, const std::optional<std::string>& cwd) {
  launcher.show(launcherSessions(model), cwd, homeOf(model));
  if (model.sizeChanged) model.sizeChanged();
}

AgentLaunchButton::AgentLaunchButton(NimbarModel& model, AgentLauncher& launcher, QWidget* parent)
    : LauncherSymbolButton(LauncherGlyph::plus, QSize(22, 26), 12, parent), model_(model), launcher_(launcher) {
  setObjectName("nimbar-agent-launch");
  setAccessibleName(q(L("新建 AI 会话", "New AI session")));
  setToolTip(q(L("新建会话", "New session")));
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Reads the state at the moment of the click, since Escape or the composer's close button may
    // have closed the launcher since the last one.
    if (launcher_.open)
      closeLauncher(model_, launcher_);
    else
      showAgentLauncher(model_, launcher_, std::nullopt);
  });
  // The colour follows the launcher's signal and not the click, because the launcher is also
  // opened and closed from elsewhere.
  connect(&launcher_, &AgentLauncher::changed, this, &AgentLaunchButton::refresh);
  refresh();
}

void AgentLaunchButton::refresh() { setColor(launcher_.open ? model_.fg() : QColor(Qt::gray)); }

AgentCleanupButton::AgentCleanupButton(NimbarModel& model, QWidget* parent)
    : LauncherSymbolButton(LauncherGlyph::sparkles, QSize(22, 26), 12, parent), model_(model) {
  setObjectName("nimbar-agent-cleanup");
  setAccessibleName(q(L("清扫 AI 会话", "Clean up AI sessions")));
  setToolTip(q(L("清扫会话", "Clean up sessions")));
  // With an offer pending, the click answers it with false, by its id; otherwise it asks for a new
  // one.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (const auto& prompt = *model_.agentCleanupPrompt)
      model_.resolveAgentCleanup(prompt->id, false);
    else
      requestAgentCleanup(model_);
    // The constructor connects no change signal of the model, so the button recolours itself after
    // its own click; a prompt that changes elsewhere shows here only after a call to the public
    // refresh().
    refresh();
  });
  refresh();
}

void AgentCleanupButton::refresh() {
  setColor(model_.agentCleanupPrompt->has_value() ? model_.fg() : QColor(Qt::gray));
}

// Every row is a NimbarMenuItem: the panel counts a choice as an action and
// stays open after it, wherever the pointer ends up.
QMenu* agentLaunchFolderMenu(NimbarModel& model, AgentLauncher& launcher, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const auto home = homeOf(model).string();
  const auto dirs = launcher.dirs(launcherSessions(model));
  // The rows and the file dialog can outlive the launcher, so their callbacks hold a weak pointer
  // and do nothing once it is gone.
  QPointer<AgentLauncher> weak(&launcher);
  for (const auto& dir : dirs) {
    auto* item = new NimbarMenuItem(q(agentFolder(dir)), [weak, dir] {
      if (weak) weak->chooseFolder(dir);
    }, menu);
    item->setCheckable(true);
    // The check mark is a snapshot of the moment the menu is built; it stays right because the
    // picker builds a fresh menu for each opening.
    item->setChecked(dir == launcher.cwd);
    // The slash keeps a sibling folder from matching. With home "/home/u", "/home/u/src" shows as
    // "~/src", while "/home/u2/src" and "/home/u" itself keep their full path.
    const bool underHome = !home.empty() && dir.starts_with(home + "/");
    item->setToolTip(q(underHome ? "~" + dir.substr(home.size()) : dir));
    menu->addAction(item);
  }
  // Qt menus do not show the tooltips of their actions unless told to, and here the tooltip
  // carries the path behind the short folder name.
  menu->setToolTipsVisible(true);
  if (!dirs.empty()) menu->addSeparator();
  menu->addAction(new NimbarMenuItem(q(L("其他文件夹…", "Other folder…")), [weak] {
    if (!weak) return;
    // Starts in the folder chosen when the row is clicked, not the one from when the menu was
    // built.
    auto* dialog = new QFileDialog(nullptr, QString(), q(weak->cwd));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, q(L("选择", "Choose")));
    nimbarShowChooserOverPanel(dialog, [weak](const QStringList& folders) {
      // Takes the first entry, so the list passed in must not be empty.
      if (weak) weak->chooseFolder(folders.front().toStdString());
    });
  }, menu));
  return menu;
}

QMenu* agentLaunchTargetMenu(AgentLauncher& launcher, QWidget* parent) {
  auto* menu = new QMenu(parent);
  QPointer<AgentLauncher> weak(&launcher);
  for (auto target : launcher.installed) {
    auto* item = new NimbarMenuItem(q(agentLaunchTargetName(target)), [weak, target] {
      if (weak) weak->chooseTarget(target);
    }, menu);
    item->setCheckable(true);
    item->setChecked(target == launcher.target);
    // A target that does not support the current tool stays listed but cannot be picked, so the
    // list keeps its length when the tool changes.
    item->setEnabled(agentLaunchTargetSupports(target, launcher.source));
    menu->addAction(item);
  }
  return menu;
}

LauncherPromptField::LauncherPromptField(QWidget* parent) : QLineEdit(parent) { nimbarTrackMarkedText(this); }

// Returning without the base call leaves the key event accepted, so Escape does not travel on to
// the parent widgets. Every other key is edited as usual.
void LauncherPromptField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit escaped();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

AgentLaunchComposer::AgentLaunchComposer(NimbarModel& model, AgentLauncher& launcher, QWidget* parent)
    : QWidget(parent), model_(model), launcher_(launcher) {
  setObjectName("nimbar-agent-launcher");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 6, 10, 6);
  column->setSpacing(8);
  auto* choices = new QHBoxLayout;
  choices->setSpacing(6);
  buildChoiceRow(choices);
  column->addLayout(choices);

  promptRow_ = new QWidget(this);
  promptRow_->setFixedHeight(32);
  auto* row = new QHBoxLayout(promptRow_);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(8);
  prompt_ = new LauncherPromptField(promptRow_);
  prompt_->setFrame(false);
  prompt_->setFont(nimbarFont(12.5));
  prompt_->setAttribute(Qt::WA_MacShowFocusRect, false);
  prompt_->setStyleSheet("background: transparent;");
  row->addWidget(prompt_, 1);
  spinner_ = new NimbarSpinner(16, promptRow_);
  spinner_->setFixedSize(16, 16);
  row->addWidget(spinner_);
  start_ = new NimbarButton(q(L("开始", "Start")), false, promptRow_);
  start_->setObjectName("nimbar-agent-launch-start");
  row->addWidget(start_);
  column->addWidget(promptRow_);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->setFont(nimbarFont(10.5));
  column->addWidget(note_);

  // Whatever put the text there (keys, an input method's commit, a screen
  // reader's insertion, a paste) is the prompt Start sends.
  connect(prompt_, &QLineEdit::textChanged, this, [this](const QString& text) { launcher_.setPrompt(text.toStdString()); });
  connect(prompt_, &QLineEdit::returnPressed, this, &AgentLaunchComposer::launch);
  connect(prompt_, &LauncherPromptField::escaped, this, [this] { closeLauncher(model_, launcher_); });
  connect(start_, &QAbstractButton::clicked, this, &AgentLaunchComposer::launch);
  // Typing goes through setPrompt and may come back here as a change; the text comparison in
  // refresh() ends that round trip.
  connect(&launcher_, &AgentLauncher::changed, this, &AgentLaunchComposer::refresh);
  connect(&launcher_, &AgentLauncher::launchSucceeded, this, [this] { model_.collapse(); });
  // Comes last because refresh() touches the pickers, chips, prompt, spinner, button and note,
  // which must all exist by then.
  refresh();
}

void AgentLaunchComposer::buildChoiceRow(QHBoxLayout* row) {
  folder_ = new AgentLaunchPicker(LauncherGlyph::folder,
                                  [this] { return agentLaunchFolderMenu(model_, launcher_, this); }, this);
  folder_->setObjectName("nimbar-agent-launch-folder");
  row->addWidget(folder_);
  // The tool switch: chips side by side on one wash (painted behind them).
  auto* chips = new QHBoxLayout;
  chips->setSpacing(0);
  // The margin leaves room for the wash, which paintEvent draws 2 points beyond the chips on each
  // side.
  chips->setContentsMargins(2, 0, 2, 0);
  // The order must match the array in refresh(), which pairs chips and tools by index. Capturing
  // the bare pointer is enough, as string literals live as long as the program.
  for (const char* tool : {"claude", "codex"}) {
    auto* chip = new LauncherChip(q(agentSourceName(tool)), this);
    chip->setObjectName(QString("nimbar-agent-launch-tool-") + tool);
    connect(chip, &QAbstractButton::clicked, this, [this, tool] { launcher_.chooseSource(tool); });
    chips->addWidget(chip);
    chips_.push_back(chip);
  }
  row->addLayout(chips);
  target_ = new AgentLaunchPicker(LauncherGlyph::terminal, [this] { return agentLaunchTargetMenu(launcher_, this); },
                                  this);
  target_->setObjectName("nimbar-agent-launch-target");
  target_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);  // the folder gives way first
  row->addWidget(target_);
  row->addStretch(1);
  close_ = new LauncherSymbolButton(LauncherGlyph::xmark, QSize(20, 22), 10, this);
  close_->setObjectName("nimbar-agent-launch-close");
  close_->setAccessibleName(q(L("收起", "Close")));
  close_->setToolTip(q(L("收起", "Close")));
  connect(close_, &QAbstractButton::clicked, this, [this] { closeLauncher(model_, launcher_); });
  row->addWidget(close_);
}

void AgentLaunchComposer::launch() { launcher_.launch(launcherSessions(model_)); }

// Rewrites all widgets from the launcher and the model's colour, whatever changed, so it can be
// called at any time and as often as needed.
void AgentLaunchComposer::refresh() {
  const QColor fg = model_.fg();
  folder_->setText(q(agentFolder(launcher_.cwd)));
  folder_->setAccessibleName(folder_->text());
  folder_->setToolTip(q(launcher_.cwd));
  folder_->setColors(fg, fg);
  // A new text can need another width, so the layout is told to ask for the size hint again.
  folder_->updateGeometry();
  target_->setText(q(agentLaunchTargetName(launcher_.target)));
  target_->setAccessibleName(target_->text());
  target_->setColors(fg, fg);
  target_->updateGeometry();
  // With only one tool there is nothing to switch, so both chips go; paintEvent then leaves out
  // their wash too.
  for (auto* chip : chips_) chip->setVisible(launcher_.codexAvailable);
  const char* tools[] = {"claude", "codex"};
  for (size_t i = 0; i < chips_.size(); ++i) {
    chips_[i]->setChosen(launcher_.source == tools[i], fg);
    // Sized after setChosen, so that the hint is taken in the chip's new state.
    chips_[i]->setFixedSize(chips_[i]->sizeHint());
  }
  close_->setColor(Qt::gray);
  const bool desktop = launcher_.target == AgentLaunchTarget::claudeDesktop;
  const auto placeholder = desktop ? L("第一句提示词（可选），桌面版里按回车发出", "First prompt (optional), send it in Claude Desktop")
                                   : L("第一句提示词（可选），回车开始", "First prompt (optional), Return to start");
  prompt_->setPlaceholderText(q(placeholder));
  prompt_->setAccessibleName(q(placeholder));
  // Only a differing text is set. QLineEdit's setText moves the cursor to the end, which would
  // disturb someone typing in the middle of the prompt.
  if (prompt_->text().toStdString() != launcher_.prompt) prompt_->setText(q(launcher_.prompt));
  QPalette palette = prompt_->palette();
  palette.setColor(QPalette::Text, fg);
  palette.setColor(QPalette::PlaceholderText, QColor(Qt::gray));
  prompt_->setPalette(palette);
  // The spinner and the Start button take turns: while a launch runs, the button is hidden.
  spinner_->setVisible(launcher_.launching);
  spinner_->setColor(fg);
  start_->setVisible(!launcher_.launching);
  note_->setVisible(!launcher_.note.empty());
  note_->setText(q(launcher_.note));
  QPalette notePalette = note_->palette();
  notePalette.setColor(QPalette::WindowText, agentStatusColor(AgentStatus::failed));
  note_->setPalette(notePalette);
  update();
}

void AgentLaunchComposer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor wash = model_.fg();
  wash.setAlphaF(0.08f);
  p.setBrush(wash);
  p.drawRoundedRect(QRectF(promptRow_->geometry()), 9, 9);
  // Needs at least one chip in the list, which buildChoiceRow() guarantees.
  if (chips_.front()->isVisible()) {
    wash.setAlphaF(0.05f);
    p.setBrush(wash);
    // For chips of 38 and 40 by 22 side by side at x 40 and 78, y 4, the union is 78 by 22 at (40,
    // 4), and the wash becomes 82 by 26 at (38, 2).
    const QRect tools = chips_.front()->geometry().united(chips_.back()->geometry()).adjusted(-2, -2, 2, 2);
    p.drawRoundedRect(QRectF(tools), 8, 8);
  }
}

void AgentLaunchComposer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Waits for the event loop, so the focus is set after the show has been handled. With the field
  // as context, the call is dropped if the field is destroyed first.
  QTimer::singleShot(0, prompt_, [field = prompt_] { field->setFocus(Qt::OtherFocusReason); });
}

}  // namespace nimbar

/*
 * Builds the Git tab's widgets once and afterwards pushes the board's state into them. The board's
 * changed signal and two of the model's fields lead to GitPanel::refresh, which settles the
 * selection first, then the chips, the prompt card, the main area and last the panel's height.
 * Input goes the other way: buttons and menu items call the board, and the next refresh shows the
 * result. Folding the changes section is the exception, since the section keeps that state itself.
 * Showing and hiding the panel start and stop the board, paired through one flag.
 */
#include "git/views/git_panel.h"

#include "git/engine/git_board.h"
#include "git/views/git_commit_box.h"
#include "git/views/git_files_outline.h"
#include "git/views/git_graph_list.h"
#include "git/views/git_history_views.h"
#include "git/views/git_prompt_card.h"
#include "git/views/git_view_metrics.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace nimbar {

// The static is built on the first call and handed out by reference, so a maker can be replaced.
// GitChangesSection runs the makers in its constructor, so a replacement reaches only sections
// built later.
GitListMakers& gitListMakers() {
  static GitListMakers makers{
      [](NimbarGitBoard& git, NimbarModel& model, QWidget* parent) -> QWidget* {
        return new GitFilesOutline(git, model, parent);
      },
      [](NimbarGitBoard& git, NimbarModel& model, QWidget* parent) -> QWidget* {
        return new GitGraphList(git, model, parent);
      },
      [](NimbarGitBoard& git, NimbarModel& model, QWidget* parent) -> QWidget* {
        return new GitStashList(git, model, parent);
      }};
  return makers;
}

// ---- GitDisclosureButton ----

namespace {

QFont headerFont(QFont::Weight weight = QFont::Normal) { return nimbarFont(gitPrimaryPt, weight); }
// Width of the chevron's box. sizeHint and paintEvent both start the text 5 further right, at
// 16.5, so they must change together.
constexpr double kChevron = 11.5;

// The menu frees itself on closing, because popping it up may return while it is still open and
// its parent would otherwise keep one menu per opening. The controller opens it only for an owner
// inside its own panel window; in another window, or without a controller, Qt does.
void showMenuOver(QWidget* owner, QMenu* menu, QPoint at) {
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (auto* controller = nimbarInstalledController(); controller && owner->window() == &controller->panel()) {
    controller->popUp(menu, at);
    return;
  }
  menu->popup(at);
}

}  // namespace

GitDisclosureButton::GitDisclosureButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("git-changes-disclosure");
  setText(LQ("更改", "CHANGES"));
  setAccessibleName(text());
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

// Runs on each refresh of the section, so it repaints only when something differs.
void GitDisclosureButton::setState(bool expanded, const QColor& color) {
  if (expanded_ == expanded && color_ == color) return;
  expanded_ = expanded;
  color_ = color;
  update();
}

// Measured in the same demi-bold font that paintEvent draws with, and rounded up so that the last
// letter doesn't lose a fraction of a point.
QSize GitDisclosureButton::sizeHint() const {
  return {static_cast<int>(std::ceil(kChevron + 5 + QFontMetricsF(headerFont(QFont::DemiBold)).horizontalAdvance(text()))),
          static_cast<int>(gitHeaderHeight)};
}

void GitDisclosureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  nimbarPaintSymbol(painter, expanded_ ? "chevron.down" : "chevron.right", QRectF(0, 0, kChevron, height()), 9,
                    QFont::DemiBold, color_);
  painter.setPen(color_);
  painter.setFont(headerFont(QFont::DemiBold));
  painter.drawText(QRectF(kChevron + 5, 0, width() - kChevron - 5, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- GitChangesSection ----

GitChangesSection::GitChangesSection(NimbarGitBoard& git, NimbarModel& model, QWidget* parent)
    : QWidget(parent), git_(git), model_(model) {
  setObjectName("git-changes");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(gitSectionSpacing));
  column->addWidget(buildHeader());
  box_ = new GitCommitBox(git_, this);
  column->addWidget(box_);
  // The files list alone has a stretch factor above zero, so it takes the height the other rows
  // leave. The graph's height is fixed here, while the stash list's depends on its rows and is set
  // in refresh.
  files_ = place(gitListMakers().files, "git-files-place");
  column->addWidget(files_, 1);
  toggle_ = new GitHistoryToggle(git_, model_.fg(), this);
  toggle_->setFixedHeight(static_cast<int>(gitToggleHeight));
  column->addWidget(toggle_);
  graph_ = place(gitListMakers().graph, "git-graph-place");
  graph_->setFixedHeight(static_cast<int>(gitGraphHeight));
  column->addWidget(graph_);
  stashes_ = place(gitListMakers().stashes, "git-stash-place");
  column->addWidget(stashes_);
  // With the changes folded the section keeps its height: the room stays
  // empty at the bottom.
  column->addStretch(0);
}

// Gives a plain empty widget when the maker is unset or returns null, so refresh can use the three
// places without checking for null. The name set here replaces one the list gave itself.
QWidget* GitChangesSection::place(const GitListMakers::Maker& maker, const char* name) {
  QWidget* made = maker ? maker(git_, model_, this) : nullptr;
  if (!made) made = new QWidget(this);
  made->setObjectName(name);
  return made;
}

QWidget* GitChangesSection::buildHeader() {
  auto* header = new QWidget(this);
  header->setFixedHeight(static_cast<int>(gitHeaderHeight));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  disclosure_ = new GitDisclosureButton(header);
  connect(disclosure_, &QAbstractButton::clicked, this, [this] {
    // Folding doesn't touch the board, so no changed signal follows. The section refreshes itself
    // with the colours it was last given.
    expanded_ = !expanded_;
    refresh(colors_);
  });
  viewMode_ = new GitSymbolButton("list.bullet", gitPrimaryPt, QFont::Normal, header);
  viewMode_->setObjectName("git-view-mode");
  connect(viewMode_, &QAbstractButton::clicked, this, [this] { git_.setTreeView(!git_.treeView()); });
  stash_ = new GitSymbolButton("tray.and.arrow.down", gitPrimaryPt, QFont::Normal, header);
  stash_->setObjectName("git-stash-changes");
  stash_->setTip(LQ("储藏更改…", "Stash Changes…"));
  connect(stash_, &QAbstractButton::clicked, this, [this] { git_.stashChangesDialog(); });
  commit_ = new GitSymbolButton("checkmark", gitPrimaryPt, QFont::Normal, header);
  commit_->setTip(LQ("提交", "Commit"));
  connect(commit_, &QAbstractButton::clicked, this, [this] { git_.commit(); });
  row->addWidget(disclosure_);
  row->addStretch(1);
  row->addWidget(viewMode_);
  row->addWidget(stash_);
  row->addWidget(commit_);
  return header;
}

void GitChangesSection::refresh(const GitColors& colors) {
  colors_ = colors;
  disclosure_->setState(expanded_, colors.fg);
  const bool tree = git_.treeView();
  // Symbol and tip show the mode a click leads to, not the current one: in tree view the button
  // offers the flat list.
  viewMode_->setSymbol(tree ? "list.bullet" : "list.bullet.indent");
  viewMode_->setTip(tree ? LQ("以列表形式查看", "View as List") : LQ("以树形式查看", "View as Tree"));
  for (auto* button : {viewMode_, stash_, commit_}) button->setColor(colors.fg);
  // The count the refresh measured: typing must not walk the file lists.
  const auto selected = git_.selected();
  const auto counted = selected ? git_.counts.find(*selected) : git_.counts.end();
  // No selected repository and one without a measured count both give 0, which keeps stashing
  // disabled below.
  const int count = counted == git_.counts.end() ? 0 : counted->second;
  const auto& status = git_.status;
  // Git can't stash before the first commit, so an unborn branch disables the button even with
  // changes present.
  stash_->setEnabled(!git_.working && status && count > 0 && !status->unborn);
  commit_->setEnabled(git_.canCommit());
  box_->setVisible(expanded_);
  files_->setVisible(expanded_);
  // A folded box is left stale. The click that unfolds it comes through this method and brings it
  // up to date.
  if (expanded_) box_->refresh(colors);
  graph_->setVisible(git_.showsHistory);
  // Five rows at most: 3 stashes make 25 + 60 = 85 before the gap is taken off, while 7 count as 5
  // and make 125.
  const int shownStashes = std::min(static_cast<int>(git_.stashes.size()), 5);
  stashes_->setVisible(git_.showsHistory && shownStashes > 0);
  // The stash list takes what the board's height gives it: 25 for the
  // list's frame and 20 a row, less the gap above it.
  stashes_->setFixedHeight(std::max(0, 25 + 20 * shownStashes - static_cast<int>(gitSectionSpacing)));
}

// ---- GitPanel ----

GitPanel::GitPanel(NimbarModel& model, NimbarGitBoard& git, QWidget* parent)
    : QWidget(parent), model_(model), git_(git), lastSelected_(git.selected()) {
  setObjectName("git-panel");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(static_cast<int>(gitPanelSpacing));
  column_->addWidget(buildBar());
  notice_ = new GitNotice(this);
  notice_->setObjectName("git-notice");
  column_->addWidget(notice_);
  section_ = new GitChangesSection(git_, model_, this);
  column_->addWidget(section_, 1);
  column_->addStretch(0);
  // The height is fixed because refresh sets it from the board; only the width follows the
  // surroundings.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&git_, &NimbarGitBoard::changed, this, &GitPanel::refresh);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // The field arrives as a C string, and string_view compares its characters; a bare == would
    // compare addresses.
    if (std::string_view(field) == "pref" || std::string_view(field) == "snapshot") refresh();
  });
  // lastSelected_ already holds the current selection, so this first refresh doesn't count as a
  // change of repository and leaves an open prompt or history alone.
  refresh();
}

GitPanel::~GitPanel() {
  // The running panel deletes the tab's view when it closes or changes tab
  // rather than hiding it: that is this view disappearing too, so its open
  // card goes with it and its share of the refresh stops.
  disconnect(&git_, nullptr, this, nullptr);
  // The disconnect has to come first: dropPrompt emits changed, which would otherwise run refresh
  // on a panel being destroyed. Other listeners of the board still hear it.
  dropPrompt();
  // False when hideEvent has already stopped the board, so each start gets one stop.
  if (started_) git_.stop();
}

// Emits only when there was a prompt to drop. While the panel is connected, that signal runs
// refresh, which removes the card.
void GitPanel::dropPrompt() {
  if (!git_.prompt) return;
  git_.prompt.reset();
  emit git_.changed();
}

GitColors GitPanel::colors() const {
  const bool light = model_.pref->light;
  return {model_.fg(), model_.surface(), nimbarInk(light), nimbarBackground(light)};
}

namespace {

// The chip strip scrolls sideways only. A mouse with one wheel turns it
// sideways too; a sideways wheel or a touch pad scrolls as it is.
class GitChipStrip : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    // Sideways or empty deltas, and a strip whose chips all fit, go to the base class unchanged.
    if (delta.x() != 0 || delta.y() == 0 || bar->maximum() == 0) return QScrollArea::wheelEvent(event);
    // A wheel notch is 120. Turned towards the user with a step of 20 and 3 lines, it gives -120 *
    // 20 * 3 / 120 = -60, so the strip moves 60 to the right. Multiplying before dividing keeps
    // small deltas: 15 gives 7, where dividing first would give 0. setValue clamps at both ends.
    bar->setValue(bar->value() - delta.y() * bar->singleStep() * QApplication::wheelScrollLines() / 120);
    event->accept();
  }
};

}  // namespace

QWidget* GitPanel::buildBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("git-repository-bar");
  bar->setFixedHeight(static_cast<int>(gitBarHeight));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(gitPanelSpacing));

  strip_ = new GitChipStrip(bar);
  strip_->setObjectName("git-chip-strip");
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setWidgetResizable(true);
  strip_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  strip_->setMinimumWidth(0);
  // The strip's width comes from the row, not from its content, so many chips scroll instead of
  // widening the panel.
  strip_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  strip_->setFixedHeight(static_cast<int>(gitChipHeight));
  auto* chips = new QWidget;
  chipRow_ = new QHBoxLayout(chips);
  chipRow_->setContentsMargins(0, 0, 0, 0);
  chipRow_->setSpacing(static_cast<int>(gitChipSpacing));
  // The trailing stretch holds the chips to the left when they don't fill the strip. refreshChips
  // adds it anew after each rebuild.
  chipRow_->addStretch(1);
  strip_->setWidget(chips);

  add_ = new GitSymbolButton("plus", 13, QFont::Normal, bar);
  add_->setObjectName("git-add-repository");
  add_->setSide(gitIconButton);
  add_->setTip(LQ("添加 Git 项目", "Add Git Project"));
  // The chooser runs its own loop: start it once the click is done with.
  connect(add_, &QAbstractButton::clicked, this, [this] {
    // With the panel as context, the pending call is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] { git_.chooseRepositories(); });
  });

  settings_ = new GitSymbolButton("gearshape", 12, QFont::Normal, bar);
  settings_->setObjectName("git-settings");
  settings_->setSide(gitIconButton);
  settings_->setTip(LQ("Git 设置", "Git Settings"));
  // The menu is built on each click, so its check marks show the policies as they are then. It
  // opens at the button's lower left corner.
  connect(settings_, &QAbstractButton::clicked, this, [this] {
    showMenu(settingsMenu(this), settings_->mapToGlobal(QPoint(0, settings_->height())));
  });

  branch_ = new GitBranchLabel(bar);
  branch_->setObjectName("git-branch");
  refresh_ = new GitSymbolButton("arrow.clockwise", 12, QFont::Medium, bar);
  refresh_->setObjectName("git-refresh");
  refresh_->setSide(gitIconButton);
  refresh_->setTip(LQ("刷新", "Refresh"));
  connect(refresh_, &QAbstractButton::clicked, this, [this] { git_.refresh(); });

  row->addWidget(strip_, 1);
  row->addWidget(add_);
  row->addWidget(settings_);
  row->addStretch(1);
  row->addWidget(branch_);
  row->addWidget(refresh_);
  return bar;
}

void GitPanel::showMenu(QMenu* menu, QPoint at) { showMenuOver(this, menu, at); }

// Both submenus come from one table: each entry brings its title, the current policy, the setter
// and the wording for always. The check marks are set while building and don't follow later
// changes.
QMenu* GitPanel::settingsMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  struct Picker {
    QString title;
    GitFallbackPolicy current;
    std::function<void(GitFallbackPolicy)> write;
    QString always;
  };
  const Picker pickers[] = {
      {LQ("没有暂存文件时提交", "Commit Without Staged Files"), git_.smartCommitPolicy(),
       [this](GitFallbackPolicy p) { git_.setSmartCommitPolicy(p); }, LQ("始终暂存全部并提交", "Always Stage All and Commit")},
      {LQ("没有暂存文件时 AI 总结", "AI Summary Without Staged Files"), git_.aiUnstagedPolicy(),
       [this](GitFallbackPolicy p) { git_.setAIUnstagedPolicy(p); }, LQ("始终总结全部 Changes", "Always Summarize All Changes")},
  };
  for (const auto& picker : pickers) {
    QMenu* sub = menu->addMenu(picker.title);
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    // The wording for never is chosen by comparing titles with the first entry, so the commit
    // picker must stay first and the two titles must differ.
    const std::pair<GitFallbackPolicy, QString> choices[] = {
        {GitFallbackPolicy::ask, LQ("每次询问", "Ask Each Time")},
        {GitFallbackPolicy::always, picker.always},
        {GitFallbackPolicy::never, picker.title == pickers[0].title ? LQ("仅提交已暂存文件", "Staged Files Only")
                                                                    : LQ("仅总结已暂存文件", "Staged Files Only")}};
    for (const auto& [policy, title] : choices) {
      // Copied, because the table is a local that is gone by the time an item is clicked.
      auto write = picker.write;
      auto* item = new NimbarMenuItem(title, [write, policy = policy] { write(policy); }, sub);
      item->setCheckable(true);
      item->setChecked(policy == picker.current);
      group->addAction(item);
      sub->addAction(item);
    }
  }
  return menu;
}

// The path is captured by value for a click that comes later. Closing is barred when the board is
// working as the menu opens.
QMenu* GitPanel::chipMenu(const std::string& path, QWidget* parent) {
  auto* menu = new QMenu(parent);
  auto* close = new NimbarMenuItem(LQ("关闭项目 Tab", "Close Project Tab"), [this, path] { git_.closeRepository(path); }, menu);
  close->setEnabled(!git_.working);
  menu->addAction(close);
  return menu;
}

// Walks chipOrder_ because the map is sorted by path, not in the order on screen. Chips that no
// longer exist are skipped.
std::vector<GitRepoChip*> GitPanel::chips() const {
  std::vector<GitRepoChip*> out;
  for (const auto& path : chipOrder_)
    if (auto found = chips_.find(path); found != chips_.end() && found->second) out.push_back(found->second);
  return out;
}

void GitPanel::refreshChips() {
  const GitColors palette = colors();
  const auto selected = git_.selected();
  std::vector<std::string> order;
  for (const auto& repo : git_.repos) order.push_back(repo.path);
  // Chips are rebuilt only when the paths or their order change. A new count, selection or colour
  // goes through setState below and keeps the widgets.
  if (order != chipOrder_) {
    for (auto& [path, chip] : chips_) delete chip;
    // The loop after this empties the row, the old stretch included; left in place, it would stand
    // before the new chips.
    chips_.clear();
    while (chipRow_->count() > 0) delete chipRow_->takeAt(0);
    for (const auto& repo : git_.repos) {
      auto* chip = new GitRepoChip(repo, std::nullopt, false, palette, strip_->widget());
      chip->setObjectName("git-repo-chip");
      chip->setContextMenuPolicy(Qt::CustomContextMenu);
      // The handlers keep their own copy, since the board's list may have changed by the time of a
      // click.
      const std::string path = repo.path;
      connect(chip, &QAbstractButton::clicked, this, [this, path] { git_.select(path); });
      connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, path](const QPoint& at) {
        showMenu(chipMenu(path, this), chip->mapToGlobal(at));
      });
      chipRow_->addWidget(chip);
      chips_[repo.path] = chip;
    }
    chipRow_->addStretch(1);
    chipOrder_ = order;
  }
  // Also gives freshly built chips their real state, as they are created without a count and
  // unselected. A repository not yet counted gets none rather than 0.
  for (const auto& repo : git_.repos) {
    auto count = git_.counts.find(repo.path);
    if (auto& chip = chips_[repo.path])
      chip->setState(repo, count == git_.counts.end() ? std::nullopt : std::optional(count->second),
                     selected == repo.path, palette);
  }
}

void GitPanel::refreshCard() {
  const auto& prompt = git_.prompt;
  // A prompt with another id replaces the card: this block drops the old one and the next builds
  // the new. The same id keeps the card as it is.
  if (card_ && (!prompt || card_->promptId() != prompt->id)) {
    // The card may be the sender of this change: let it finish first.
    card_->hide();
    card_->deleteLater();
    card_ = nullptr;
  }
  if (prompt && !card_) {
    card_ = new GitPromptCard(prompt, git_, colors(), this);
    // Index 1 is the place right below the repository bar, above the notice and the section.
    column_->insertWidget(1, card_);
  }
  // A card left at this point has a prompt, since the first block drops the card when there is
  // none.
  if (card_) card_->setFixedHeight(static_cast<int>(prompt->height()));
}

std::optional<QString> GitPanel::noticeText() const {
  // The order decides: a problem hides everything else, even a loaded status. An empty list counts
  // as final only once the board has loaded; before that it reads as still loading.
  if (git_.problem) return QString::fromStdString(*git_.problem);
  if (git_.repos.empty() && git_.loaded)
    return LQ("AI 会话在 Git 仓库里干活时，这里会列出那个仓库；用过的仓库也会留在这里。",
              "Repositories show up here when an AI session works in one; repositories you've used stay here too.");
  if (git_.repos.empty() || !git_.status) return LQ("正在读取仓库…", "Reading repositories…");
  return std::nullopt;
}

void GitPanel::refreshMain() {
  const auto text = noticeText();
  notice_->setVisible(text.has_value());
  if (text && notice_->text() != *text) {
    notice_->setText(*text);
    notice_->setAccessibleName(*text);
  }
  section_->setVisible(!text);
  // An open prompt blocks the whole section, so no other action starts behind the question. The
  // buttons keep their own enabled state for afterwards.
  section_->setEnabled(!git_.prompt);
  // Skipped under a notice; the refresh that removes the notice also updates the section.
  if (!text) section_->refresh(colors());
}

// Moving to another repository closes the prompt and the history, which belonged to the previous
// one.
void GitPanel::followSelection() {
  const auto now = git_.selected();
  if (now == lastSelected_) return;
  lastSelected_ = now;
  const bool reset = git_.prompt || git_.showsHistory;
  git_.prompt.reset();
  git_.showsHistory = false;
  // This panel ignores the signal, because refreshing_ is set, and the running refresh goes on
  // with the new state. It is meant for the board's other listeners.
  if (reset) emit git_.changed();
}

void GitPanel::refresh() {
  // Steps below can emit changed, which is connected to this very method; the flag stops the
  // recursion.
  if (refreshing_) return;
  refreshing_ = true;
  followSelection();
  refreshChips();
  add_->setBusy(git_.addingRepository);
  add_->setEnabled(!git_.addingRepository);
  for (auto* button : {add_, settings_, refresh_}) button->setColor(gitGray());
  refresh_->setEnabled(!git_.repos.empty());
  branch_->setVisible(git_.status.has_value());
  if (git_.status) branch_->setStatus(*git_.status);
  refreshCard();
  refreshMain();
  const double height = git_.panelHeight();
  setFixedHeight(static_cast<int>(height));
  // Cleared before sizeChanged runs, so a refresh caused by that callback isn't swallowed.
  // lastHeight_ is stored before it too, so such a refresh at the same height doesn't report
  // again.
  refreshing_ = false;
  if (height != lastHeight_) {
    // The initial -1 means no height was set yet. The first one, from the constructor, isn't
    // reported.
    const bool first = lastHeight_ < 0;
    lastHeight_ = height;
    if (!first && *model_.open && model_.sizeChanged) model_.sizeChanged();
  }
}

void GitPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_ || model_.preview) return;
  started_ = true;
  git_.start();
}

// The prompt goes before the started_ check, so a preview panel, which never starts the board,
// drops its card as well.
void GitPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  dropPrompt();
  if (!started_) return;
  started_ = false;
  git_.stop();
}

}  // namespace nimbar

/*
 * Builds the controls for the layout settings and turns each click into a preference patch. One
 * draft, read from the model when the groups are added, feeds the item rows: tab rows ask it which
 * wings still have room, while the extras and session-row items get a toggle and, where an item
 * can move, two arrows. The click handlers hold copies of that draft, compute the next lists from
 * it and hand the whole patch to nimbarSettingsApply. They don't touch the rows themselves, so
 * showing a new state takes a rebuild.
 */
#include "settings/settings_layout_groups.h"

#include "core/language.h"
#include "model/compact_layout.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_kit.h"
#include "settings/settings_fenwa_rows.h"
#include "settings/settings_layout.h"
#include "settings/settings_state.h"

#include <QHBoxLayout>

#include <map>

namespace nimbar {
namespace {

using Names = std::vector<std::string>;
using Pair = std::pair<const char*, const char*>;

// Title and hint of one item, each a pair with Chinese first and English second.
struct ItemText {
  Pair title;
  Pair hint;
};

// Keyed by the names the layout lists hold. The map is built on the first call and lives on, so
// the iterators orderedRow takes from it stay valid.
const std::map<std::string, ItemText>& itemTexts() {
  static const std::map<std::string, ItemText> texts = {
      {"count",
       {{"会话数量", "Session count"},
        {"小猫右上角的小数字，还没结束的 AI 会话有几个。",
         "The small number by the cat, how many AI sessions haven't ended."}}},
      {"awake",
       {{"小咖啡杯：保持唤醒时", "Coffee cup: while kept awake"},
        {"「防关机」标签开着、专注或指定 App 让电脑保持唤醒时出现；AI 在跑时自动保持的不算，免得一直亮着。",
         "Shows while the Keep awake tab, a focus round or a listed app keeps the computer awake; not when only "
         "running AI sessions do, so it isn't always lit."}}},
      {"task",
       {{"绑定的任务", "Bound task"},
        {"这个会话的干活时间记在哪个任务下。", "Which task this session's work time is logged to."}}},
      {"mode",
       {{"权限模式（BYPASS / PLAN）", "Permission mode (BYPASS / PLAN)"},
        {"BYPASS 是跳过所有授权，PLAN 是计划模式；普通模式不显示。",
         "BYPASS skips all approvals, PLAN is plan mode; the normal mode shows nothing."}}},
      {"app",
       {{"所在应用", "App"},
        {"会话跑在哪个终端或应用里（Ghostty、iTerm、Claude 桌面版……）。",
         "Which terminal or app the session runs in (Ghostty, iTerm, Claude Desktop…)."}}},
      {"time",
       {{"距上次活动", "Time since last activity"},
        {"这个会话多久前有过动静。", "How long ago the session last did something."}}},
      {"archive",
       {{"归档按钮（鼠标移到行上时出现）", "Archive button (shows on hover)"},
        {"点了把会话从列表拿掉；它有新消息时会回来。固定在行尾。",
         "Removes the session from the list until it has something new. Always last."}}},
  };
  return texts;
}

QString text(const Pair& p) { return LQ(p.first, p.second); }

// A name the map lacks is treated as tab 0 rather than reported.
int tabIndex(const std::string& name) {
  const auto it = nimbarLayoutTabIndex.find(name);
  return it == nimbarLayoutTabIndex.end() ? 0 : it->second;
}

QWidget* tabRow(const std::string& name, const NimbarLayoutDraft& draft, const NimbarModel& model) {
  // Copied, because shown carries it into the segment callback, which outlives this call.
  const auto pref = *model.pref;
  const auto shown = [pref](const std::string& n) { return nimbarLayoutTabShown(pref, n); };
  const bool locked = nimbarSettingTabLocked(name, *model.fenwaInstalled);
  auto option = [&](const std::string& side, const QString& title) {
    // The side the tab is on now is never blocked, and "none" can always be chosen. With three
    // shown tabs on the left, Left is closed to a fourth tab but not to those three; if one of the
    // three is off, placing succeeds and Left stays open.
    const bool blocked = draft.side(name) != side && !draft.placing(name, side, shown);
    return NimbarSettingsSegments::Option{side, title, side == "none" || !blocked};
  };
  const QString id = QString::fromStdString("nimbar-setting-layout-" + name);
  auto* segments = new NimbarSettingsSegments(
      id, nimbarTabName(tabIndex(name)),
      {option("left", LQ("左边", "Left")), option("right", LQ("右边", "Right")), option("none", LQ("不显示", "Hidden"))},
      draft.side(name), [draft, name, shown](QWidget* from, const std::string& side) {
        // Asked again on the click; a wing without room gives nullopt and nothing is written.
        if (auto next = draft.placing(name, side, shown)) nimbarSettingsApply(from, next->patch());
      });
  QString note;
  // The Fenwa note comes before the plug-in state: when both apply, only the first is told.
  if (locked) note = LQ("需要 Fenwa", "Needs Fenwa");
  else if (!shown(name)) note = LQ("插件已停用", "Plugin off");
  auto* row = new NimbarSettingsRow(nimbarTabName(tabIndex(name)), note, segments);
  row->setToolTip(nimbarLayoutTabHelp(name));
  row->setLocked(locked);
  return row;
}

using Change = std::function<void(const Names&)>;

// Builds the row of one item in an ordered list. When `on` is true, items must hold the name, as
// the arrow checks read front() and back(); both callers derive it from the position
// nimbarLayoutRows gives.
QWidget* orderedRow(const std::string& name, bool on, const Names& items, bool pinnedArchive, const Change& change) {
  const auto it = itemTexts().find(name);
  const QString title = it == itemTexts().end() ? QString::fromStdString(name) : text(it->second.title);
  const QString hint = it == itemTexts().end() ? QString() : text(it->second.hint);
  auto* controls = new QWidget;
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const QString id = QString::fromStdString("nimbar-setting-layout-" + name);
  // An item that is off has no place to move from, and a pinned archive button must stay where it
  // is, so both get the toggle alone.
  if (on && !(pinnedArchive && name == "archive")) {
    auto* up = new NimbarSettingsIconButton("chevron.up", LQ("往前", "Move Earlier"), {},
                                            [=] { change(nimbarLayoutMove(items, name, -1)); });
    up->setObjectName(id + "-earlier");
    up->setEnabled(items.front() != name);
    // nimbarLayoutMove refuses to swap with "archive", so the item just before it can't go later.
    // In task, time, archive the down arrow is off for time, though it isn't the last entry.
    const bool beforeArchive = items.size() >= 2 && items.back() == "archive" && items[items.size() - 2] == name;
    auto* down = new NimbarSettingsIconButton("chevron.down", LQ("往后", "Move Later"), {},
                                              [=] { change(nimbarLayoutMove(items, name, 1)); });
    down->setObjectName(id + "-later");
    down->setEnabled(items.back() != name && !beforeArchive);
    row->addWidget(up);
    row->addWidget(down);
  }
  auto* toggle = new NimbarSettingsToggle;
  toggle->setObjectName(id);
  toggle->setText(title);
  toggle->setAccessibleName(title);
  toggle->setChecked(on);
  // clicked isn't emitted by setChecked, so showing the stored state above writes nothing.
  QObject::connect(toggle, &QAbstractButton::clicked, toggle, [=] { change(nimbarLayoutToggle(items, name)); });
  row->addWidget(toggle);
  return new NimbarSettingsRow(title, hint, controls);
}

// Writes the draft with one list replaced. The page outlives the controls
// that call it.
Change writer(QWidget* page, NimbarLayoutDraft draft, Names NimbarLayoutDraft::*list, bool archiveLast) {
  // The captured draft is edited in place, hence mutable. Each call replaces the whole list, so
  // nothing builds up from an earlier call, and the other three lists go out as they were when the
  // page was drawn.
  return [page, draft, list, archiveLast](const Names& next) mutable {
    draft.*list = archiveLast ? nimbarLayoutArchiveLast(next) : next;
    nimbarSettingsApply(page, draft.patch());
  };
}

}  // namespace

QString nimbarLayoutTabHelp(const std::string& name) {
  static const std::map<std::string, Pair> help = {
      {"map", {"地图：今天的任务地图。悬停在这个图标上展开Nimbar就直接打开地图。",
               "Map: today's task map. Hovering this icon opens the nimbar straight to the map."}},
      {"focus", {"专注：番茄钟。计时时这里换成剩余的分钟数。",
                 "Focus: the pomodoro timer. While it runs this shows the minutes left."}},
      {"journal", {"记录：随手记一句，记进今天的每日笔记。", "Journal: jot a line into today's daily note."}},
      {"cat", {"小猫：和小猫聊天、看一句话。", "Cat: chat with the cat and read a line."}},
      {"coffee", {"防关机：让电脑保持唤醒一段时间、到某个时间，或者直到日程、专注或 AI 会话结束。",
                  "Keep awake: keeps the computer awake for a while, until a time, or until an event, a focus "
                  "round or the AI sessions end."}},
      {"menubar", {"菜单栏：所有菜单栏图标收在一个托盘里，包括被刘海或其他菜单栏工具藏起来的；点一下打开它的菜单。",
                   "Menu bar: every menu-bar icon in one tray, including icons hidden behind the notch or by other "
                   "menu-bar tools; click one to open its menu."}},
      {"calendar", {"日程：左边今天的日程，右边之后 6 天按天排开，点一条在主窗口打开。日程快开始时，收起的Nimbar会往下探出一行提醒。",
                    "Calendar: today's events on the left and the next six days on the right; click one to open it "
                    "in the main window. Shortly before an event starts, the collapsed nimbar peeks out a one-line "
                    "reminder."}},
      {"git", {"Git：列出 AI 会话所在的仓库，标出改动数、会话还在跑还是已经做完；点文件暂存或取消暂存，写一句说明就能提交，旁边是储藏和提交图谱。",
               "Git: the repositories your AI sessions work in, each marked with its changed files and whether a "
               "session is still working or has finished. Click a file to stage or unstage it, then commit; "
               "stashes and a commit graph sit beside it."}},
  };
  const auto it = help.find(name);
  return it == help.end() ? QString() : text(it->second);
}

void nimbarAddLayoutGroups(QWidget* page, NimbarModel* model) {
  const NimbarLayoutDraft draft(*model->pref);
  auto* wings = nimbarAddSettingsGroup(page, LQ("收起时 · 刘海两侧", "Collapsed · beside the notch"),
                         LQ("小猫固定在最左。每侧最多 3 个；「不显示」的只在展开后出现。",
                            "The cat stays at the far left. Up to 3 icons per side; Hidden shows one only when "
                            "expanded."));
  bool needsFenwa = false;
  for (const auto& name : nimbarLayoutTabNames) {
    wings->addRow(tabRow(name, draft, *model));
    needsFenwa = needsFenwa || nimbarTabsNeedingFenwa.count(tabIndex(name)) > 0;
  }
  // The notice is added once for the group, and only if Fenwa is missing while at least one listed
  // tab depends on it.
  if (!*model->fenwaInstalled && needsFenwa)
    wings->addRow(nimbarSettingsFenwaNotice(LQ("地图、专注、记录和日程读写 Fenwa 的任务、日程和每日笔记。",
                                               "Map, Focus, Journal and Calendar read and write the tasks, events "
                                               "and daily notes in Fenwa.")));
  auto* extras = nimbarAddSettingsGroup(page, LQ("小猫旁边", "Next to the cat"), "");
  const auto changeExtras = writer(page, draft, &NimbarLayoutDraft::extras, false);
  // Chosen extras come first in their order, then the rest at -1; only the sign of the position
  // matters here. With count chosen and awake not, the pairs are (0, count) and (-1, awake).
  for (const auto& [position, name] : nimbarLayoutRows(draft.extras, nimbarLayoutExtras))
    extras->addRow(orderedRow(name, position >= 0, draft.extras, false, changeExtras));
  auto* rows = nimbarAddSettingsGroup(page, LQ("展开时 · 每行会话", "Expanded · each session row"),
                        LQ("「危险」和远程主机标签总会显示；归档按钮固定在行尾。",
                           "Danger and remote-host tags always show; the archive button stays last."));
  // This flag and the one passed to orderedRow below go together: the list passes through
  // nimbarLayoutArchiveLast before it is saved, and the archive row offers no arrows.
  const auto changeRows = writer(page, draft, &NimbarLayoutDraft::row, true);
  for (const auto& [position, name] : nimbarLayoutRows(draft.row, nimbarLayoutRowItems))
    rows->addRow(orderedRow(name, position >= 0, draft.row, true, changeRows));
}

}  // namespace nimbar

/*
 * Holds the fixed facts about the settings sections, such as ids, symbols, tints, titles,
 * summaries and search words, and answers questions about them. Most lookups use the section's
 * enum value as an index into parallel tables, so the tables and the enum have to keep the same
 * order. Texts are stored as Chinese and English pairs and chosen through LQ on each call, which
 * means callers that keep a result have to ask again after a language change. The search and
 * outline rules build on these lookups, and the outline focus at the end tells listeners when the
 * highlighted group changes.
 */
#include "settings/settings_section.h"

#include "core/language.h"
#include "model/tabs.h"
#include "panel/glyphs/tab_vocabulary.h"

#include <array>

namespace nimbar {
namespace {

using S = NimbarSettingsSection;

// Both wordings are kept, because the tables are built once while the language is chosen at each
// lookup.
struct Pair {
  const char* chinese;
  const char* english;
};

struct SectionInfo {
  const char* id;
  const char* symbol;
  std::uint32_t tint;
};

// Row n describes the section whose enum value is n. A new section needs a row at the same place
// in each table and a larger array size; with too few rows the code still compiles, but the last
// entries hold null pointers.
const std::array<SectionInfo, 12> infos = {{
    {"general", "gearshape.fill", 0x8E8E93},
    {"integrations", "puzzlepiece.extension.fill", 0xFF6B5A},
    {"notifications", "bell.badge.fill", 0xFF3B30},
    {"appearance", "textformat.size", 0x5E5CE6},
    {"sound", "speaker.wave.2.fill", 0x34C759},
    {"usage", "chart.bar.fill", 0xFF375F},
    {"shortcuts", "keyboard", 0xBF5AF2},
    {"ssh", "terminal.fill", 0x3A3A3C},
    {"coffee", "cup.and.saucer.fill", 0xFF9F0A},
    {"git", "arrow.triangle.branch", 0x30B0C7},
    {"fenwa", "calendar", 0x0A84FF},
    {"about", "info", 0x0A84FF},
}};

// The at() call throws std::out_of_range for a value beyond the table instead of reading past its
// end.
const SectionInfo& info(S s) { return infos.at(static_cast<size_t>(s)); }

QString text(const Pair& p) { return LQ(p.chinese, p.english); }

QStringList texts(const std::vector<Pair>& pairs) {
  QStringList out;
  for (const auto& p : pairs) out << text(p);
  return out;
}

// The two blank rows are coffee and git, whose titles come from their tab names. They have to
// stay, or the titles after them would move to the wrong sections.
const std::array<Pair, 12> titles = {{
    {"通用", "General"},
    {"集成", "Integrations"},
    {"通知", "Notifications"},
    {"外观", "Appearance"},
    {"声音", "Sound"},
    {"额度", "Usage"},
    {"快捷键", "Shortcuts"},
    {"SSH 远程", "SSH Remote"},
    {"", ""},
    {"", ""},
    {"Fenwa", "Fenwa"},
    {"关于", "About"},
}};

// The last row, for about, is blank; the pane shows no hero for that section, and a hero without a
// summary leaves out the space for it.
const std::array<Pair, 12> summaries = {{
    {"语言、登录时打开，以及Nimbar什么时候展开和收起。",
     "Language, opening at login, and when the nimbar expands and collapses."},
    {"哪些 AI 编程助手和浏览器对话接到Nimbar上。", "Which AI agents and browser chats connect to the nimbar."},
    {"授权、弹出、系统通知和手机推送，以及什么时候不打扰。",
     "Approvals, pop-ups, system and phone notifications, and when the nimbar stays quiet."},
    {"Nimbar停在哪里、收起时的样子，以及刘海两侧和会话行里显示什么。",
     "Where the nimbar sits, how it looks collapsed, and what shows beside the notch and in session rows."},
    {"提示音、音量、开机音乐和自定义声音包。", "Cues, volume, startup music and custom sound packs."},
    {"Claude 和 Codex 的额度，显示在小猫旁边。", "Claude and Codex usage limits, shown beside the cat."},
    {"展开Nimbar的全局快捷键，以及Nimbar展开时可用的按键。",
     "The global shortcut that opens the nimbar, and the keys that work while it's open."},
    {"通过 SSH 显示和处理远程机器上的 AI 会话。", "AI sessions on remote machines over SSH."},
    {"让电脑保持唤醒：手动开一段，或按规则自动开。",
     "Keep your computer awake: start a session yourself or let rules start it."},
    {"AI 会话所在仓库的改动和提交。", "Changes and commits in your AI sessions' repositories."},
    {"和 Fenwa 的连接，以及 AI 会话写进每日笔记的内容。",
     "The connection to Fenwa, and what AI sessions write into your daily notes."},
    {"", ""},
}};

// Extra words a section can be found by, one row per section in enum order. Only one wording of
// each pair takes part in a search, so names such as Claude or SSH are written on both sides to be
// found in either language.
const std::vector<std::vector<Pair>>& keywordTable() {
  static const std::vector<std::vector<Pair>> table = {
      {{"语言", "Language"}, {"English", "English"}, {"中文", "中文"}, {"登录时打开", "Open at login"},
       {"全屏时隐藏", "Hide in full screen"}, {"悬停", "Hover"}, {"收起", "Collapse"}, {"清理", "Cleanup"},
       {"触控板震动", "Trackpad haptics"}},
      {{"AI Agents", "AI Agents"}, {"hooks", "hooks"}, {"Claude", "Claude"}, {"Codex", "Codex"},
       {"连接", "Connect"}, {"浏览器", "Browser"}, {"ChatGPT", "ChatGPT"}, {"Gemini", "Gemini"}},
      {{"授权", "Approvals"}, {"提问", "Questions"}, {"危险", "Danger"}, {"弹出", "Pop up"}, {"通知", "Notify"},
       {"Bark", "Bark"}, {"iPhone", "iPhone"}, {"录屏", "Recording"}, {"隐藏", "Hide"}, {"会话", "Sessions"}},
      {{"位置", "Position"}, {"刘海", "Notch"}, {"菜单栏", "Menu Bar"}, {"收起样式", "Collapsed style"},
       {"字号", "Font size"}, {"宽度", "Width"}, {"浅色", "Light"}, {"像素动画", "Pixel animation"},
       {"减少动效", "Reduce motion"}, {"布局", "Layout"}, {"状态文字", "Status text"},
       {"状态颜色", "Status colours"}, {"小猫", "Cat"}},
      {{"提示音", "Sounds"}, {"音量", "Volume"}, {"音色", "Tone"}, {"开机音乐", "Startup music"},
       {"声音包", "Sound pack"}},
      {{"额度", "Usage"}, {"用量", "Limits"}, {"Claude", "Claude"}, {"Codex", "Codex"},
       {"statusline", "statusline"}},
      {{"快捷键", "Shortcut"}, {"全局", "Global"}, {"Esc", "Esc"}},
      {{"SSH", "SSH"}, {"远程", "Remote"}, {"主机", "Hosts"}},
      {{"Caffeine", "Caffeine"}, {"唤醒", "Awake"}, {"合盖", "Lid"}, {"屏幕", "Display"}, {"电量", "Battery"},
       {"电源", "Power"}},
      {{"Git", "Git"}, {"仓库", "Repositories"}, {"提交", "Commit"}},
      {{"每日笔记", "Daily notes"}, {"晨报", "Morning brief"}, {"复盘", "Review"}, {"每周", "Weekly"},
       {"小结", "Summary"}},
      {{"检查更新", "Check for updates"}, {"软件更新", "Software update"}, {"版本", "Version"},
       {"官网", "Website"}, {"反馈", "Feedback"}, {"社区", "Community"}, {"Discord", "Discord"},
       {"隐私", "Privacy"}, {"条款", "Terms"}, {"恢复默认", "Restore defaults"}, {"退出", "Quit"}},
  };
  return table;
}

// Groups on the page carry their title as their anchor, and the pane compares anchors as exact
// text. An entry here therefore has to read the same as its group's title in both languages.
const std::vector<Pair>& appearanceOutline() {
  static const std::vector<Pair> outline = {
      {"刘海", "Notch"},
      {"面板", "Panel"},
      {"收起时 · 刘海两侧", "Collapsed · beside the notch"},
      {"小猫旁边", "Next to the cat"},
      {"展开时 · 每行会话", "Expanded · each session row"},
      {"会话", "Sessions"},
      {"状态颜色", "Status colours"},
      {"小猫", "Cat"},
  };
  return outline;
}

}  // namespace

// Also the list nimbarSettingsSectionFrom searches, so a section left out here could not be found
// by its id.
const std::vector<NimbarSettingsSection>& nimbarSettingsSections() {
  static const std::vector<S> all = {S::general, S::integrations, S::notifications, S::appearance,
                                     S::sound,   S::usage,        S::shortcuts,     S::ssh,
                                     S::coffee,  S::git,          S::fenwa,         S::about};
  return all;
}

// The same twelve sections split 6 + 2 + 3 + 1, each in one group; a new section has to be added
// both here and in the flat list.
const std::vector<std::vector<NimbarSettingsSection>>& nimbarSettingsGroups() {
  static const std::vector<std::vector<S>> groups = {
      {S::general, S::integrations, S::notifications, S::appearance, S::sound, S::usage},
      {S::shortcuts, S::ssh},
      {S::coffee, S::git, S::fenwa},
      {S::about},
  };
  return groups;
}

QString nimbarSettingsSectionId(NimbarSettingsSection section) { return QString::fromLatin1(info(section).id); }

// The comparison is exact and case-sensitive: "ssh" is found while "SSH" gives none, as does an
// empty or unknown id.
std::optional<NimbarSettingsSection> nimbarSettingsSectionFrom(const QString& raw) {
  for (S s : nimbarSettingsSections())
    if (raw == QLatin1String(info(s).id)) return s;
  return std::nullopt;
}

QString nimbarSettingsSectionTitle(NimbarSettingsSection section) {
  // Taking these two from the tab names keeps the settings and the tabs worded alike.
  if (section == S::coffee) return nimbarTabName(nimbarCoffeeTab);
  if (section == S::git) return nimbarTabName(nimbarGitTab);
  return text(titles.at(static_cast<size_t>(section)));
}

QString nimbarSettingsSectionSummary(NimbarSettingsSection section) {
  return text(summaries.at(static_cast<size_t>(section)));
}

QStringList nimbarSettingsSectionKeywords(NimbarSettingsSection section) {
  return texts(keywordTable().at(static_cast<size_t>(section)));
}

// Only the appearance section has an outline. The empty list for the others is what switches off
// anchor tracking in the pane.
QStringList nimbarSettingsSectionOutline(NimbarSettingsSection section) {
  return section == S::appearance ? texts(appearanceOutline()) : QStringList{};
}

QString nimbarSettingsSectionSymbol(NimbarSettingsSection section) { return QString::fromLatin1(info(section).symbol); }

std::uint32_t nimbarSettingsSectionTint(NimbarSettingsSection section) { return info(section).tint; }

// Strips spaces and tabs from both ends and leaves those inside alone. For two spaces, "git" and a
// tab, begin stops at 2 and end at 5, which gives "git". A query of blanks only ends with begin
// equal to end and gives an empty string.
QString nimbarSettingsTrimmedQuery(const QString& query) {
  qsizetype begin = 0;
  qsizetype end = query.size();
  auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (begin < end && blank(query[begin])) ++begin;
  while (end > begin && blank(query[end - 1])) --end;
  return query.mid(begin, end - begin);
}

// A blank query matches every section, so clearing the search brings the full list back. Otherwise
// the query has to occur as one piece, in any letter case, in the title or a single keyword: with
// English texts "HAPT" finds general through "Trackpad haptics".
bool nimbarSettingsSectionMatches(NimbarSettingsSection section, const QString& query) {
  const QString q = nimbarSettingsTrimmedQuery(query);
  if (q.isEmpty()) return true;
  QStringList candidates{nimbarSettingsSectionTitle(section)};
  candidates << nimbarSettingsSectionKeywords(section);
  for (const auto& c : candidates)
    if (c.contains(q, Qt::CaseInsensitive)) return true;
  return false;
}

// The outline is hidden during a search, even for the current section; a query of blanks does not
// count as one.
bool nimbarSettingsOutlineShown(NimbarSettingsSection section, NimbarSettingsSection current, const QString& query) {
  return section == current && !nimbarSettingsSectionOutline(section).isEmpty() &&
         nimbarSettingsTrimmedQuery(query).isEmpty();
}

// Merges next into value, with the newer offset winning. {A: 10} merged with {A: 4, B: 90} becomes
// {A: 4, B: 90}, and entries missing from next stay as they are.
void nimbarSettingsReduceAnchors(NimbarSettingsAnchors& value, const NimbarSettingsAnchors& next) {
  for (const auto& [id, offset] : next) value[id] = offset;
}

void NimbarSettingsOutlineFocus::setCurrent(const std::optional<QString>& value) {
  // Repeated reports of the same group stay silent, so listeners hear only real changes; going
  // from a group to none counts as one.
  if (value == current_) return;
  // Stored before the signal, so a slot that reads the current group gets the new one.
  current_ = value;
  emit currentChanged();
}

}  // namespace nimbar

/*
 * Builds the settings page for the companion application's notes, briefs and reviews.
 * nimbarFenwaPage hands buildFenwa to a live page; buildFenwa reads the preferences and the
 * installed flag from the model and adds two groups, the connection status and the features.
 * addFeature turns one feature into its switch and, while it is on, its detail choices, and
 * addWeekly calls it with a day and a time choice. One locked flag, true while the application is
 * not installed, is passed along to the feature rows.
 */
#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_fenwa_rows.h"
#include "settings/settings_general_page.h"
#include "settings/settings_kit.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_state.h"

#include <QAbstractButton>
#include <QPointer>

namespace nimbar {

namespace {

NimbarSettingsOptions timeOptions(int hour, int count) {
  NimbarSettingsOptions options;
  for (const auto& time : nimbarHalfHours(hour, count)) options.push_back({time, QString::fromStdString(time)});
  return options;
}

NimbarSettingsOptions weekdayOptions() {
  NimbarSettingsOptions options;
  for (const auto& [value, title] : nimbarWeekdays()) options.push_back({value, title});
  return options;
}

// One feature: its switch and, while on, its detail choices.
struct Feature {
  // Not copied: the text behind the pointer must last as long as the struct. The callers pass
  // literals.
  const char* key;
  QString label, note;
  bool on;
};

struct Detail {
  const char* key;
  QString label, note;
  // JSON, so that one type holds both the number of a day and the text of a time or mode.
  nlohmann::json value;
  NimbarSettingsOptions options;
};

// Rows are added in call order, the switch first. The weekly plan makes three rows while on
// (switch, day, time) and one while off. A locked feature that is on still gets its detail rows,
// with the lock handed to each.
void addFeature(NimbarSettingsGroup* group, const Feature& feature, const std::vector<Detail>& details, bool locked) {
  group->addRow(nimbarSettingsSwitch(feature.label, feature.note, feature.key, feature.on, locked));
  if (!feature.on) return;
  for (const auto& d : details) group->addRow(nimbarSettingsChoice(d.label, d.note, d.key, d.value, d.options, locked));
}

QWidget* summaryRow(NimbarModel* model, bool locked) {
  // The guarded pointer turns null when the model is destroyed, so the button's closure holds no
  // dangling address.
  QPointer<NimbarModel> weak(model);
  auto* write = nimbarSettingsAction(LQ("现在写一份", "Write One Now"),
                                     [weak] { nimbarSettingsRunCommand(weak, "summary-now"); });
  write->setObjectName("nimbar-settings-summary-now");
  auto* row = new NimbarSettingsRow(LQ("今日小结", "Today's summary"), "", write);
  row->setObjectName("nimbar-settings-summary-row");
  row->setLocked(locked);
  return row;
}

void addWeekly(NimbarSettingsGroup* group, const Feature& feature, const char* dayKey, std::int64_t day,
               const char* timeKey, const std::string& time, bool locked) {
  addFeature(group, feature,
             {{dayKey, LQ("星期", "Day"), "", day, weekdayOptions()},
              {timeKey, LQ("时间", "Time"), "", time, timeOptions(6, 33)}},
             locked);
}

void buildFenwa(QWidget* page, NimbarModel* model) {
  const auto& pref = *model->pref;
  // Locking follows installation, not connection: an application that is installed but not
  // connected leaves the rows unlocked. The model is used unchecked here, so it must not be null.
  const bool locked = !*model->fenwaInstalled;
  nimbarAddSettingsGroup(page, LQ("连接", "Connection"))->addRow(nimbarFenwaStatusRow(LQ("状态", "Status")));
  auto* notes = nimbarAddSettingsGroup(page, LQ("日程与回顾", "Notes and reviews"));
  notes->addRow(nimbarSettingsSwitch(LQ("AI 干活记录写进每日笔记", "Log AI work in daily notes"),
                                     LQ("每段干活时间记在当天笔记的 [[AI Log]] 下。",
                                        "Each work span goes under [[AI Log]] in that day's note."),
                                     "agentCalendar", pref.agentCalendar, locked));
  notes->addRow(nimbarSettingsSwitch(LQ("每晚写 AI 小结", "Nightly AI summary"),
                                     LQ("21:30 把今天各会话的时长和花费写进 [[AI Log]]。",
                                        "At 21:30, today's sessions with time and cost go under [[AI Log]]."),
                                     "agentDailySummary", pref.agentDailySummary, locked));
  notes->addRow(summaryRow(model, locked));
  // The braces fill Feature in field order: key, label, note, on. Each Detail likewise takes key,
  // label, note, value and options, so reordering either struct means changing these lists too.
  addFeature(notes,
             {"agentMorningBrief", LQ("晨报", "Morning brief"),
              LQ("每天早上 Fenwa 助手建议先做哪件事；你确认后才写入。",
                 "Each morning, Fenwa's assistant suggests what to do first; nothing changes until you confirm."),
              pref.agentMorningBrief},
             {{"agentMorningBriefTime", LQ("晨报时间", "Morning brief time"), "", pref.agentMorningBriefTime,
               timeOptions(6, 13)},
              {"agentMorningBriefMode", LQ("晨报方式", "Morning brief start"),
               LQ("先询问：你回答后才调用 AI。", "Ask me first: no AI call until you answer."),
               pref.agentMorningBriefMode,
               {{"ask", LQ("到点先询问", "Ask me first")}, {"auto", LQ("到点直接生成", "Run at the time")}}}},
             locked);
  // The values "ask" and "auto" are the same in both languages; LQ translates just the labels.
  addFeature(notes,
             {"agentEveningReview", LQ("晚间复盘", "Evening review"),
              LQ("每天晚上 Fenwa 助手为今天的笔记起草复盘；你确认后才写入。",
                 "Each evening, Fenwa's assistant drafts a review for today's note; nothing changes until you confirm."),
              pref.agentEveningReview},
             {{"agentEveningReviewTime", LQ("复盘时间", "Review time"), "", pref.agentEveningReviewTime,
               timeOptions(17, 14)},
              {"agentEveningReviewMode", LQ("复盘方式", "Review style"),
               LQ("先提示收工：到点不调用 AI，只提醒你开始收工。",
                  "Prompt first: no AI runs; you're reminded to start the shutdown ritual."),
               pref.agentEveningReviewMode,
               {{"ask", LQ("到点先提示收工", "Prompt the shutdown first")},
                {"auto", LQ("到点直接生成复盘", "Generate the review at the time")}}}},
             locked);
  addWeekly(notes,
            {"agentWeeklyPlan", LQ("每周计划", "Weekly plan"),
             LQ("在选定那天提醒你定本周目标；不会自动调用 AI。",
                "On the day you pick, a reminder to set this week's objectives. The AI never runs by itself."),
             pref.agentWeeklyPlan},
            "agentWeeklyPlanDay", pref.agentWeeklyPlanDay, "agentWeeklyPlanTime", pref.agentWeeklyPlanTime, locked);
  addWeekly(notes,
            {"agentWeeklyReview", LQ("每周回顾", "Weekly review"),
             LQ("在选定那天提醒你回顾本周；AI 只做总结。",
                "On the day you pick, a reminder to review the week. The AI only summarizes."),
             pref.agentWeeklyReview},
            "agentWeeklyReviewDay", pref.agentWeeklyReviewDay, "agentWeeklyReviewTime", pref.agentWeeklyReviewTime,
            locked);
  // Added after the features and only while they are locked, so the reason stands at the end of
  // the group.
  if (locked)
    notes->addRow(nimbarSettingsFenwaNotice(
        LQ("这些功能把 AI 的工作写进 Fenwa 的每日笔记，晨报和回顾由 Fenwa 的助手生成。",
                  "These write AI work into Fenwa's daily notes; briefs and reviews are made by Fenwa's assistant.")));
}

}  // namespace

// Sunday keeps the number 0 yet comes last, so the list runs from Monday. Look a weekday up by its
// number, not its position: Sunday sits at index 6.
std::vector<std::pair<int, QString>> nimbarWeekdays() {
  return {{1, LQ("周一", "Monday")},   {2, LQ("周二", "Tuesday")}, {3, LQ("周三", "Wednesday")},
          {4, LQ("周四", "Thursday")}, {5, LQ("周五", "Friday")},  {6, LQ("周六", "Saturday")},
          {0, LQ("周日", "Sunday")}};
}

// buildFenwa is passed, not called, which leaves running it to the live page.
QWidget* nimbarFenwaPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildFenwa); }

}  // namespace nimbar

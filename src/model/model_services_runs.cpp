// Background sends to the host, quiet companion runs, the daily summary and
// the settings commands.
#include "model/model_services.h"

#include "agents/hub/agent_order.h"
#include "agents/list/agent_row_text.h"
#include "core/files.h"
#include "core/language.h"
#include "core/log.h"
#include "model/model_services_support.h"
#include "agents/usage/usage_texts.h"
#include "model/model_agent_hooks.h"
#include "model/usage_services.h"
#include "model/model_agent_remotes.h"
#include "model/model_keepawake.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>
#include <filesystem>

namespace nimbar {

using namespace services;
using nlohmann::json;

namespace {

constexpr double kAnswerWait = 30;
constexpr size_t kQuietRunLimit = 20;
// Minutes after local midnight: 21 * 60 + 30 = 1290, which is 21:30.
constexpr int kSummaryMinute = 21 * 60 + 30;
constexpr double kSummaryEntryMinimum = 60;

// Takes seconds since the epoch and gives the local calendar date, such as 2024-03-09.
std::string dayKey(AgentDate now) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)).date().toString("yyyy-MM-dd").toStdString();
}

// Builds title, duration, then the bound task's title in double brackets, then the first sentence
// of the last message. A task no longer in the snapshot simply adds nothing.
std::string summaryLine(NimbarModel& model, const AgentBookEntry& entry) {
  const std::string time = agentDurationText(entry.seconds);
  std::string line = entry.title + L("（" + time + "）", " (" + time + ")");
  if (entry.taskId) {
    for (const auto& task : model.snapshot->tasks)
      if (task.id == *entry.taskId) line += " [[" + task.title + "]]";
  }
  if (entry.lastMessage) {
    const std::string first = agentFirstSentence(*entry.lastMessage);
    if (!first.empty()) line += L("：", ": ") + first;
  }
  return line;
}

void openSounds(NimbarModel& model) {
  const std::filesystem::path folder = std::filesystem::path(homeFolder(model)) / ".zarn-nimbar" / "sounds";
  std::error_code ec;
  // The error code keeps a failure from throwing; a folder that already exists is fine.
  std::filesystem::create_directories(folder, ec);
  const auto readme = folder / "README.txt";
  const std::string text =
      L("把声音文件放在这里，按事件命名即可替换Nimbar上的提示音：\nattention（等你审批或回答）、done（做完）、failed（出错）、"
        "danger（危险操作）、start（开始干活）\n扩展名 wav、mp3、m4a、aiff、caf 都可以，例如 done.mp3。删掉文件就回到默认的像素音。\n",
        "Put sound files here, named after the event, to replace the nimbar's cues:\nattention (needs approval or an "
        "answer), done, failed, danger, start\nwav, mp3, m4a, aiff and caf all work, for example done.mp3. Delete a "
        "file to go back to the pixel sound.\n");
  // Written only when absent, so a README the user has edited is kept.
  if (!std::filesystem::exists(readme, ec) && !writeFileAtomically(readme, text, 0644))
    logLine(logModel(), "cannot write " + readme.string());
  if (seams(model).openInFront) seams(model).openInFront(folder.string());
}

}  // namespace

// Returns without calling done in preview, before the first snapshot revision, or when the values
// cannot be turned into text. Callers must not rely on done to learn that nothing was sent.
void sendBackground(NimbarModel& model, const std::string& action, json values,
                    std::function<void(const json&)> done) {
  if (model.preview || model.snapshot->revision <= 0) return;
  const std::string requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  // Anything but an object becomes an empty one, because keys are added next. Those three keys
  // overwrite any the caller gave under the same names.
  if (!values.is_object()) values = json::object();
  values["requestId"] = requestId;
  values["revision"] = model.snapshot->revision;
  values["action"] = action;
  const auto text = NimbarModel::hostText(values);
  if (!text) return;
  // Registered before the send, so that even an immediate answer finds its handler. A caller
  // without a handler gets an empty one, so every stored entry can be called.
  model.backgroundAcks[requestId] = done ? NimbarAckHandler(std::move(done)) : NimbarAckHandler([](const json&) {});
  model.sendTextToHost(*text);
  // Drops the handler after 30 seconds if it is still there, so unanswered requests do not pile
  // up.
  model.scheduler().after(kAnswerWait, withModel(model, [requestId](NimbarModel& m) { m.backgroundAcks.erase(requestId); }));
}

void hideQuietRun(NimbarModel& model, const std::string& run) {
  if (run.empty()) return;
  auto& runs = model.agentServices.quietRuns;
  // Removing the run before adding it again avoids duplicates and moves it to the newest end. The
  // trim then drops from the oldest end: a 21st run pushes out the first.
  std::erase(runs, run);
  runs.push_back(run);
  if (runs.size() > kQuietRunLimit) runs.erase(runs.begin(), runs.end() - kQuietRunLimit);
  // Edits a copy and hands it back in one step, so the model sees a single change, and none if no
  // session belonged to the run.
  auto table = model.agents();
  bool any = false;
  for (auto it = table.begin(); it != table.end();) {
    if (!agentInRun(it->second, run)) {
      ++it;
      continue;
    }
    model.agentServices.recentToolUses.erase(it->first);
    // An open detail view must not keep pointing at a session that is being removed.
    if (*model.agentDetail == it->first) model.agentDetail = std::nullopt;
    it = table.erase(it);
    any = true;
  }
  if (!any) return;
  model.setAgents(std::move(table));
  services::sizeChanged(model);
}

std::optional<std::string> agentDailySummary(NimbarModel& model, AgentDate now) {
  const auto day = agentBookDay(model, now);
  if (!day || day->entries.empty()) return std::nullopt;
  auto entries = day->entries;
  // The book holds what was known when the time was booked. Where the session still exists, its
  // current title, message and task take over; otherwise the booked values stand.
  for (auto& entry : entries) {
    const auto session = stored(model, entry.session);
    if (!session) continue;
    entry.title = agentRowTitle(*session);
    if (session->lastMessage) entry.lastMessage = session->lastMessage;
    if (session->taskId) entry.taskId = session->taskId;
  }
  // Orders by start time; entries with equal starts keep their booked order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AgentBookEntry& a, const AgentBookEntry& b) { return a.started < b.started; });
  std::string text = L("今天 AI 做了这些：", "What the AI worked on today:");
  for (const auto& entry : entries)
    if (entry.seconds >= kSummaryEntryMinimum) text += "\n" + summaryLine(model, entry);
  // Counts all entries, including those under 60 seconds that got no line above. Three entries,
  // one of 40 seconds, give two lines and a footer saying 3 sessions.
  const std::string n = std::to_string(entries.size());
  const std::string total = agentDurationText(day->seconds);
  std::string footer = L("共 " + n + " 个会话 · " + total, n + " sessions · " + total);
  if (day->cost > 0) footer += " · " + agentCostText(day->cost);
  return text + "\n" + footer;
}

// With force, the preference, the time of day and the already-summarized mark are all skipped. An
// empty day still sends nothing.
void writeDailySummaryIfDue(NimbarModel& model, AgentDate now, bool force) {
  if (!force) {
    if (!model.pref->agentDailySummary) return;
    const QTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)).time();
    if (local.hour() * 60 + local.minute() < kSummaryMinute) return;
    const auto day = agentBookDay(model, now);
    if (!day || day->summarized) return;
  }
  const auto summary = agentDailySummary(model, now);
  if (!summary) return;
  markAgentDaySummarized(model, now);
  model.agentBookChanged();
  // The first line break parts the heading from the rest: the heading goes out as text, the
  // session lines and footer as detail.
  const auto cut = summary->find('\n');
  sendBackground(model, "agent-log",
                 {{"text", summary->substr(0, cut)},
                  {"detail", cut == std::string::npos ? "" : summary->substr(cut + 1)},
                  {"startMs", now * 1000},
                  {"mode", "summary-" + dayKey(now)}});
}

// Commands ending in a colon carry an argument: "quiet-run:abc" hides run "abc". A command that
// matches no branch does nothing.
void runSettingsCommand(NimbarModel& model, const std::string& command) {
  const auto& seam = seams(model);
  const auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  if (command == "onboarding-companion") {
    if (seam.onboardingEvent) seam.onboardingEvent(command);
  } else if (command.starts_with("morning-brief:")) {
    model.agentServices.morningBriefRun = command.substr(std::string_view("morning-brief:").size());
  } else if (command.starts_with("quiet-run:")) {
    hideQuietRun(model, command.substr(std::string_view("quiet-run:").size()));
  } else if (command == "restore-all-hidden-sessions") {
    restoreAllHiddenAgents(model);
  } else if (command == "statusline-takeover") {
    model.connectStatusLine(true);
  } else if (command == "codex-trust") {
    authorizeCodexHooks(model);
  } else if (command == "ssh-deploy") {
    deployAgentRemotes(model);
  } else if (command == "summary-now") {
    writeDailySummaryIfDue(model, services::now(model), true);
  } else if (command == "keep-awake-on" || command == "keep-awake-off") {
    // Infinity as the duration means on with no end time; an empty value turns it off.
    setManualAwake(model, command == "keep-awake-on" ? std::optional<double>(INFINITY) : std::nullopt);
  } else if (command == "play-startup") {
    call(seam.playJingle);
  } else if (command == "open-sounds") {
    openSounds(model);
  } else if (command == "import-sounds") {
    call(seam.importSoundPack);
  }
}

}  // namespace nimbar

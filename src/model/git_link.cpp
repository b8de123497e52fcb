/*
 * Connects the git board to the model and the scheduler. Commit requests get an id, wait in
 * `backgroundAcks` under it and go to the host as text; a timer answers those still waiting after
 * the timeout. The board's callbacks hold a guarded pointer, so they may be called after the model
 * is gone.
 */
#include "model/git_link.h"

#include "model/nimbar_model.h"

#include "core/language.h"
#include "git/engine/git_ai.h"

#include <QPointer>
#include <QUuid>

namespace nimbar {

namespace {

nlohmann::json errorObject(const std::string& text) { return {{"error", text}}; }

// Re-plans itself until stopped.
void planTick(NimbarScheduler& scheduler, double seconds, std::shared_ptr<bool> stopped,
              std::shared_ptr<std::function<void()>> tick) {
  scheduler.after(seconds, [&scheduler, seconds, stopped, tick] {
    // Stopping does not cancel the planned call, which still arrives and ends here.
    if (*stopped) return;
    (*tick)();
    // Checked again because the tick itself may have stopped the repetition.
    if (!*stopped) planTick(scheduler, seconds, stopped, tick);
  });
}

}  // namespace

void sendGitCommitRequest(NimbarModel& model, nlohmann::json request, GitAnswer done) {
  if (model.preview || model.snapshot->revision < 1)
    return done(errorObject(L("工作区还没准备好，稍后再试", "The workspace isn't ready yet. Try again shortly.")));
  const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  request["requestId"] = id;
  request["revision"] = model.snapshot->revision;
  request["action"] = "git-commit-message";
  const auto text = NimbarModel::hostText(request);
  if (!text) return done(errorObject(L("改动读不出来", "Couldn't read the changes")));
  // Stored before sending, so the entry exists whenever an answer comes in.
  model.backgroundAcks[id] = done;
  model.sendTextToHost(*text);
  QPointer<NimbarModel> guard(&model);
  model.scheduler().after(gitAIReplyTimeout, [guard, id] {
    if (!guard) return;
    auto found = guard->backgroundAcks.find(id);
    // No entry means nobody is waiting any more.
    if (found == guard->backgroundAcks.end()) return;
    // Taken out of the map before it runs, so the callback may send a new request and change the
    // map.
    auto run = std::move(found->second);
    guard->backgroundAcks.erase(found);
    if (run) run(errorObject(L("助手太久没回，再试一次", "The assistant took too long. Try again.")));
  });
}

GitBoardLink nimbarGitLink(NimbarModel& model) {
  QPointer<NimbarModel> guard(&model);
  GitBoardLink link;
  link.localSessions = [guard] {
    std::vector<GitBoardSession> out;
    if (!guard) return out;
    for (const auto& [id, session] : guard->agents())
      if (!session.host && !session.inApp() && !session.cwd.empty())
        out.push_back({session.cwd, session.status, agentLastActive(session)});
    return out;
  };
  link.preview = [guard] { return guard && guard->preview; };
  link.sendGitCommitRequest = [guard](nlohmann::json request, GitAnswer done) {
    if (!guard) return done(errorObject(L("工作区还没准备好，稍后再试", "The workspace isn't ready yet. Try again shortly.")));
    sendGitCommitRequest(*guard, std::move(request), std::move(done));
  };
  return link;
}

// Calling the returned function ends the repetition; the scheduler is held by reference and must
// outlive it.
GitRepeat nimbarGitRepeat(NimbarScheduler& scheduler) {
  return [&scheduler](double seconds, std::function<void()> tick) -> std::function<void()> {
    auto stopped = std::make_shared<bool>(false);
    planTick(scheduler, seconds, stopped, std::make_shared<std::function<void()>>(std::move(tick)));
    return [stopped] { *stopped = true; };
  };
}

}  // namespace nimbar

/*
 * Exchanges JSON with the host: snapshots come in through `receive`, user actions go out through
 * `send`, and `ack` or a time-out settles each one. `send` stores the request id in `pending`
 * together with the action and its text. `ack` compares ids, clears `pending` and lets
 * `acknowledged` apply the effect from those stored values. While `pending` is set no second
 * action is sent. Acks whose id is registered in `backgroundAcks` go to their own handler and
 * leave `pending` alone.
 */
#include "model/nimbar_model.h"

#include "core/defaults_store.h"
#include "core/json/json_read.h"
#include "core/language.h"
#include "model/list_tools.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

namespace {

constexpr const char* kLastLocaleKey = "ZarnNimbar.interface.lastLocale";
constexpr double kActionTimeout = 8.0;
constexpr double kCatChatTimeout = 45.0;
constexpr size_t kCatHistory = 12;

std::string newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// Known codes get a message in the interface language; any other code, or none, shows the host's
// own error text.
std::string failureMessage(const std::optional<std::string>& code, const std::string& error) {
  if (code == "fenwa") return L("需要先打开 Fenwa", "Open Fenwa first");
  if (code == "stale") return L("工作区尚未就绪或已更新，请重试", "The workspace isn't ready or has changed. Please try again.");
  if (code == "busy") return L("操作太多，请稍后再试", "Too many pending actions. Please try again shortly.");
  return error;
}

bool isFocusAction(const std::string& action) {
  static const std::set<std::string> actions = {"start",   "short",        "pause",   "resume",       "finish",
                                                "new-task", "duration",    "swap",    "capture",      "undo-capture",
                                                "complete", "undo-complete", "schedule", "undo-schedule"};
  return actions.count(action) > 0;
}

}  // namespace

void NimbarModel::receive(const std::string& json) {
  if (preview) return;
  auto decoded = decodeNimbarSnapshot(std::string_view(json));
  if (!decoded) return;

  // Copied before the snapshot is replaced, because the greeting and the completion check below
  // compare old with new. Going from revision 0 to 3 counts as the first real snapshot, 3 to 4
  // does not.
  const NimbarSnapshot old = *snapshot;
  const bool firstReal = old.revision == 0 && decoded->revision > 0;

  const bool wasEnglish = nimbarEnglish();
  // The override wins over the snapshot's locale, and with neither the language stays as it was.
  // Without an override, "zh-Hans" gives Chinese and "en-US" gives English.
  std::optional<bool> override = hooks.languageOverride ? hooks.languageOverride() : std::nullopt;
  bool english = wasEnglish;
  if (override) {
    english = *override;
  } else if (decoded->locale) {
    english = !decoded->locale->starts_with("zh");
  }
  setNimbarEnglish(english);

  auto& store = DefaultsStore::shared();
  // Written only when the locale differs from the stored one, so repeated snapshots don't rewrite
  // the store.
  if (decoded->locale && store.string(kLastLocaleKey) != *decoded->locale) store.set(kLastLocaleKey, *decoded->locale);

  snapshot = std::move(*decoded);
  applyTone();

  if (english != wasEnglish) newQuote();

  if (firstReal && pref->enabled) {
    if (auto* controller = nimbarControllerOf(this)) controller->greet(true);
  }

  const auto& tasks = snapshot->tasks;
  // The user's selection survives as long as its task id is still in the new snapshot; otherwise a
  // task is recommended again.
  bool selectionValid = selected->has_value() && std::any_of(tasks.begin(), tasks.end(), [&](const NimbarTask& task) {
                          return task.id == **selected;
                        });
  if (!selectionValid) recommend();

  // A timer that was there and is now gone either ran out or was stopped. It counts as run out if
  // it was running and its deadline has passed: deadline 10000 at time 10250 notifies, at time
  // 9000 it does not. A result that was already dismissed is not announced.
  if (old.timer && !snapshot->timer) {
    std::optional<std::string> resultId = snapshot->lastResult ? snapshot->lastResult->id : std::nullopt;
    const auto& timer = *old.timer;
    bool ended = timer.status == "running" && timer.deadline && *timer.deadline <= scheduler().nowMs();
    if (resultId != dismissedResult && ended) notifyCompletion(timer);
  }

  tick();
  reschedule();
  scheduleEventPeek(scheduler().nowMs());
  callSizeChanged();
}

void NimbarModel::send(const std::string& action, const NimbarTask* task, const std::optional<std::string>& text,
                       std::optional<std::int64_t> minutes, const std::optional<std::string>& mode,
                       const std::optional<std::string>& entity) {
  // A second action during a pending one is dropped without a message, so the first one's status
  // text stays visible.
  if (pending->has_value()) return;
  if (preview) {
    message = L("预览模式 · 操作不会写入真实工作区", "Preview mode · actions don't touch your real workspace");
    return;
  }
  // Revisions start at 1 for real snapshots, so a lower one means there is no workspace state to
  // act on yet.
  if (snapshot->revision < 1) {
    message = L("工作区尚未就绪，请稍候", "The workspace isn't ready yet. Please wait a moment.");
    return;
  }

  const std::string requestId = newRequestId();
  nlohmann::json object = {{"requestId", requestId}, {"revision", snapshot->revision}, {"action", action}};
  if (task) {
    object["taskId"] = task->id;
    // `step` is an index into the task's step ids and is sent as the id. With three ids, step 2
    // sends the third and step 3 sends no "step" at all.
    if (task->stepIds && *step >= 0 && *step < std::int64_t(task->stepIds->size())) object["step"] = (*task->stepIds)[size_t(*step)];
  }
  if (snapshot->timer) object["timerId"] = snapshot->timer->id;
  if (text) object["text"] = *text;
  if (action == "journal") {
    nlohmann::json links = nlohmann::json::array();
    for (const auto& link : journalLinks)
      links.push_back({{"start", link.start}, {"end", link.end}, {"targetId", link.targetId}});
    nlohmann::json images = nlohmann::json::array();
    for (const auto& image : *journalImages) images.push_back(image.toBase64().toStdString());
    object["links"] = std::move(links);
    object["images"] = std::move(images);
  }
  if (action == "cat-chat") {
    nlohmann::json history = nlohmann::json::array();
    // Only the latest 12 turns are sent: with 15 stored, sending starts at index 3. The size test
    // comes first because the unsigned subtraction would wrap for shorter histories.
    size_t first = catTurns.size() > kCatHistory ? catTurns.size() - kCatHistory : 0;
    for (size_t i = first; i < catTurns.size(); ++i) history.push_back(catTurns[i]);
    object["history"] = std::move(history);
  }
  if (minutes) object["minutes"] = *minutes;
  if (mode) object["mode"] = *mode;
  if (entity) object["entityId"] = *entity;

  // Serialised before any state is recorded, so a request that cannot be written leaves nothing
  // pending.
  const auto serialised = hostText(object);
  if (!serialised) return;

  // Recorded before the text goes out, so an ack finds its id and the submitted values in place
  // however soon it arrives.
  pending = requestId;
  pendingAction = action;
  pendingMode = mode;
  submittedMinutes = minutes;
  submittedTask = task ? std::optional<std::string>(task->id) : std::nullopt;
  submittedText = text;
  message = action == "cat-chat" ? L("小猫正在想…", "The cat is thinking…") : L("正在保存…", "Saving…");

  sendTextToHost(*serialised);
  planActionTimeout(requestId, action);
}

// Plans the time-out of one action. It is never cancelled: when the ack
// came first it finds another (or no) request pending and does nothing.
void NimbarModel::planActionTimeout(const std::string& requestId, const std::string& action) {
  const bool cat = action == "cat-chat";
  QPointer<NimbarModel> weak(this);
  scheduler().after(cat ? kCatChatTimeout : kActionTimeout, [weak, requestId, cat] {
    if (!weak || *weak->pending != requestId) return;
    // Clearing the id frees the model for the next action. An ack that arrives later no longer
    // matches and is ignored, which is why the message calls the result unknown.
    weak->pending = std::nullopt;
    weak->message = cat ? L("小猫暂时没有回应，再试一次吧。", "The cat didn't reply. Please try again.")
                        : L("工作区未响应。操作结果未知，请检查主窗口后再试。",
                            "The workspace didn't respond. The result is unknown; check the main window and try again.");
  });
}

void NimbarModel::sendCat() {
  auto trimmed = QString::fromStdString(*catDraft).trimmed().toStdString();
  if (trimmed.empty() || pending->has_value()) return;
  if (preview) {
    catDraft = "";
    showQuote(L("喵，我听见了。再跟我说一点？", "Meow, I'm listening. Tell me a little more?"));
    return;
  }
  const NimbarTask* task = nullptr;
  if (selected->has_value()) {
    for (const auto& candidate : snapshot->tasks)
      if (candidate.id == **selected) {
        task = &candidate;
        break;
      }
  }
  // The persona travels in the `mode` argument, and the selected task goes along if the snapshot
  // still has it.
  send("cat-chat", task, trimmed, std::nullopt, pref->persona);
}

void NimbarModel::ack(const std::string& json) {
  // Text that does not parse becomes a null value and is dropped by the object test.
  auto parsed = parseJson(json).value_or(nlohmann::json());
  if (!parsed.is_object()) return;

  auto requestId = jsonMemberText(parsed, "requestId");
  if (requestId) {
    auto handler = backgroundAcks.find(*requestId);
    if (handler != backgroundAcks.end()) {
      // Moved out and erased before it runs, so a handler that changes `backgroundAcks` cannot
      // upset the iterator and a repeated ack does not run it twice.
      auto run = std::move(handler->second);
      backgroundAcks.erase(handler);
      if (run) run(parsed);
      return;
    }
  }
  // An ack with an id must name the pending request; one without an id is accepted only while
  // nothing is pending.
  const bool matches = requestId ? *pending == requestId : !pending->has_value();
  if (!matches) return;
  pending = std::nullopt;

  if (auto error = jsonMemberText(parsed, "error")) {
    // Returns before `acknowledged`, so a failed action leaves the journal entry and the cat draft
    // in place for another try.
    message = failureMessage(jsonMemberText(parsed, "code"), *error);
    return;
  }
  lastEntity = jsonMemberText(parsed, "entityId");
  // Set before `acknowledged`, which may replace it: a journal entry ends with "Noted", a cat
  // reply with an empty message.
  message = L("已保存", "Saved");
  acknowledged(parsed);
  callSizeChanged();
}

// The effect of a successful ack on the action it answers.
void NimbarModel::acknowledged(const nlohmann::json& ack) {
  if (isFocusAction(pendingAction)) {
    focusActionAcknowledged(pendingAction);
    return;
  }
  if (pendingAction == "journal") {
    // The entry is cleared only if it still equals the submitted text, so words typed while the
    // request was under way are kept.
    if (submittedText == *journal) {
      journal = "";
      journalImages = std::vector<QByteArray>();
    }
    message = L("已记下", "Noted");
    return;
  }
  if (pendingAction == "cat-chat") {
    auto reply = jsonMemberText(ack, "reply");
    if (!submittedText || !reply || reply->empty()) return;
    // Question and reply are stored as a pair, and only once a reply exists. Twelve stored turns
    // plus these two make 14, and the oldest two are then dropped.
    catTurns.push_back({{"role", "user"}, {"text", *submittedText}});
    catTurns.push_back({{"role", "assistant"}, {"text", *reply}});
    keepLast(catTurns, kCatHistory);
    if (*catDraft == *submittedText) catDraft = "";
    showQuote(*reply);
    message = "";
  }
}

}  // namespace nimbar

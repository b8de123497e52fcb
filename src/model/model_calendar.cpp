// The event peek under the collapsed bar, opening agenda entries, and the
// calendar slot of a task.
#include "model/nimbar_model.h"

#include "agents/usage/usage_texts.h"
#include "model/calendar_rules.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace nimbar {

void NimbarModel::scheduleEventPeek(double nowMs) {
  if (eventPeekWork) eventPeekWork->cancel();
  eventPeekWork.reset();
  // Without an agenda nothing can come due: the focus tick calls this twice
  // a second, and reading the local time asks the time zone file each time.
  if (!pref->enabled || !pref->nMeet || preview || !snapshot->agenda || snapshot->agenda->empty()) return;
  const std::string today = nimbarDateKey(nowMs / 1000);
  const double minute = nimbarMinuteOfDay(nowMs);
  const auto& agenda = *snapshot->agenda;
  const int lead = int(pref->lead);
  if (auto due = nimbarEventPeekDue(agenda, today, minute, lead, eventPeeksShown)) {
    eventPeeksShown.insert(due->second);
    if (!*open && !popUpsPaused()) showEventPeek(due->first);
  }
  const auto next = nimbarNextEventPeek(agenda, today, minute, lead);
  if (!next) return;
  QPointer<NimbarModel> weak(this);
  eventPeekWork = scheduler().after(std::max((*next - minute) * 60 + 0.5, 1.0), [weak] {
    if (weak) weak->scheduleEventPeek(weak->scheduler().nowMs());
  });
}

void NimbarModel::showEventPeek(const NimbarEventPeek& peek) {
  if (eventPeekClear) eventPeekClear->cancel();
  eventPeek = peek;
  callSizeChanged();
  QPointer<NimbarModel> weak(this);
  eventPeekClear = scheduler().after(nimbarEventPeekSeconds, [weak] {
    if (weak) weak->dismissEventPeek();
  });
}

void NimbarModel::openAgendaItem(const NimbarAgendaItem& item) {
  const nlohmann::json request = {{"action", "open-event"},
                                  {"event",
                                   {{"id", item.id},
                                    {"title", item.title},
                                    {"date", item.date},
                                    {"startMin", item.startMin},
                                    {"endMin", item.endMin},
                                    {"local", item.local.value_or(false)}}}};
  const auto text = hostText(request);
  if (!text) return;
  collapse();
  sendTextToHost(*text);
}

std::optional<std::string> NimbarModel::calendarPreview(const NimbarTask& task) const {
  const QTime now = QDateTime::fromMSecsSinceEpoch(qint64(scheduler().nowMs())).time();
  return nimbarCalendarSlot(snapshot->events, now.hour() * 60 + now.minute(), task.estimate, task.title);
}

}  // namespace nimbar

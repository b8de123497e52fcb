#include "model/usage_services.h"

#include "agents/usage/usage_book.h"
#include "agents/usage/usage_texts.h"
#include "model/nimbar_model.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

namespace {

AgentDayStats& dayOf(AgentUsageBook& book, AgentDate now) { return book.days[AgentUsageBook::key(now)]; }

// A closed span's seconds go to the day it closed on, under its session.
void bookSpan(AgentUsageBook& book, AgentDate now, const AgentBookSpan& span) {
  AgentDayStats& day = dayOf(book, now);
  day.seconds += span.seconds;
  if (std::find(day.sessions.begin(), day.sessions.end(), span.session) == day.sessions.end())
    day.sessions.push_back(span.session);
  if (!day.entries) day.entries.emplace();
  AgentDayEntry& entry = (*day.entries)[span.session];
  if (entry.seconds == 0) entry.started = span.started;
  entry.seconds += span.seconds;
  entry.title = span.title;
  if (span.lastMessage) entry.lastMessage = span.lastMessage;
  if (span.taskId) entry.taskId = span.taskId;
}

std::optional<AgentBookDay> bookDay(const AgentUsageBook& book, AgentDate now) {
  auto it = book.days.find(AgentUsageBook::key(now));
  if (it == book.days.end()) return std::nullopt;
  const AgentDayStats& stats = it->second;
  AgentBookDay day{stats.seconds, stats.cost, stats.summarized, {}};
  if (!stats.entries) return day;
  for (const auto& id : stats.sessions) {
    auto entry = stats.entries->find(id);
    if (entry == stats.entries->end()) continue;
    const AgentDayEntry& e = entry->second;
    day.entries.push_back({id, e.title, e.seconds, e.started, e.lastMessage, e.taskId});
  }
  return day;
}

double taskSeconds(const AgentUsageBook& book, const std::string& taskId) {
  double seconds = 0;
  for (const auto& [key, day] : book.days) {
    if (!day.entries) continue;
    for (const auto& [session, entry] : *day.entries)
      if (entry.taskId == taskId) seconds += entry.seconds;
  }
  return seconds;
}

}  // namespace

void connectAgentUsageServices(NimbarModel& model) {
  AgentServiceSeams& seams = model.agentIntake.services;
  QPointer<NimbarModel> weak(&model);
  seams.loadBook = [weak] {
    if (weak) weak->startAgentUsage();
  };
  // The model's own debounced save, written at once.
  seams.saveBook = [weak](AgentDate) {
    if (!weak) return;
    weak->agentBookChanged();
    weak->flushAgentBook();
  };
  seams.bookSpan = [weak](AgentDate now, const AgentBookSpan& span) {
    if (weak) bookSpan(weak->agentServices.book, now, span);
  };
  seams.bookDay = [weak](AgentDate now) {
    return weak ? bookDay(weak->agentServices.book, now) : std::nullopt;
  };
  seams.markSummarized = [weak](AgentDate now) {
    if (weak) dayOf(weak->agentServices.book, now).summarized = true;
  };
  seams.taskSeconds = [weak](const std::string& taskId) {
    return weak ? taskSeconds(weak->agentServices.book, taskId) : 0.0;
  };
  seams.durationText = [](double seconds) { return agentDurationText(seconds); };
  seams.costText = [](double dollars) { return agentCostText(dollars); };
  seams.refreshUsage = [weak](AgentDate now) {
    if (weak) weak->agentUsageTick(now);
  };
  seams.publishUsage = [weak](AgentDate now) {
    if (weak) weak->refreshAgentUsageState(now);
  };
}

}  // namespace nimbar

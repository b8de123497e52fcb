/*
 * Adds closed working spans to the model's usage book and reads them back by day or by task.
 * Writers reach a day through dayOf(), which creates it when missing, while readers only look it
 * up and leave the book unchanged.
 */
#include "model/usage_services.h"

#include "agents/usage/usage_book.h"
#include "agents/usage/usage_texts.h"
#include "model/nimbar_model.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

namespace {

AgentDayStats& dayOf(AgentUsageBook& book, AgentDate now) { return book.days[AgentUsageBook::key(now)]; }

}  // namespace

// A closed span's seconds go to the day it closed on, under its session.
void agentBookSpan(NimbarModel& model, AgentDate now, const AgentBookSpan& span) {
  AgentDayStats& day = dayOf(model.agentServices.book, now);
  day.seconds += span.seconds;
  if (std::find(day.sessions.begin(), day.sessions.end(), span.session) == day.sessions.end())
    day.sessions.push_back(span.session);
  if (!day.entries) day.entries.emplace();
  AgentDayEntry& entry = (*day.entries)[span.session];
  // The start is taken while the entry has no seconds yet, so a span of 0 seconds leaves it open
  // for the next one.
  if (entry.seconds == 0) entry.started = span.started;
  entry.seconds += span.seconds;
  entry.title = span.title;
  // Unlike the title, a missing message or task keeps the value of an earlier span.
  if (span.lastMessage) entry.lastMessage = span.lastMessage;
  if (span.taskId) entry.taskId = span.taskId;
}

std::optional<AgentBookDay> agentBookDay(const NimbarModel& model, AgentDate now) {
  const AgentUsageBook& book = model.agentServices.book;
  auto it = book.days.find(AgentUsageBook::key(now));
  if (it == book.days.end()) return std::nullopt;
  const AgentDayStats& stats = it->second;
  AgentBookDay day{stats.seconds, stats.cost, stats.summarized, {}};
  // A day can hold totals without any entries; it is returned with an empty list.
  if (!stats.entries) return day;
  // Follows the order in which sessions were first booked and skips those without an entry.
  for (const auto& id : stats.sessions) {
    auto entry = stats.entries->find(id);
    if (entry == stats.entries->end()) continue;
    const AgentDayEntry& e = entry->second;
    day.entries.push_back({id, e.title, e.seconds, e.started, e.lastMessage, e.taskId});
  }
  return day;
}

void markAgentDaySummarized(NimbarModel& model, AgentDate now) { dayOf(model.agentServices.book, now).summarized = true; }

double agentBookTaskSeconds(const NimbarModel& model, const std::string& taskId) {
  double seconds = 0;
  for (const auto& [key, day] : model.agentServices.book.days) {
    if (!day.entries) continue;
    for (const auto& [session, entry] : *day.entries)
      if (entry.taskId == taskId) seconds += entry.seconds;
  }
  return seconds;
}

}  // namespace nimbar

#pragma once

#include <QString>

#include <functional>

namespace nimbar {

// A text owned by someone else that a field reads and edits: the answer
// field of a question card edits the card's text for the current item, and
// the composer's draft mirrors it for a one-item question.
struct AgentTextBinding {
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

}  // namespace nimbar

#pragma once

#include "agents/record/agent_session.h"
#include "model/nimbar_model.h"
#include "panel/agents/session_composer.h"
#include "temp_home.h"

#include <QImage>

#include <memory>

namespace nimbar::test {

// An opened session's composer on a route that takes input without any
// process behind it (a Terminal tty: sends fail, typing and pasting work),
// with a private runtime folder for pasted pictures and a private tmux
// socket folder for the route lookup.
class ComposerFixture {
 public:
  ComposerFixture();
  ~ComposerFixture();

  // A new composer for the session (an earlier one is closed first); with
  // `ready` it waits for the route and gives the field the keyboard.
  AgentSessionComposer& open(bool ready = true);
  void close();
  void focusField();

  TempHome home;
  ManualScheduler scheduler;
  NimbarModel model{nullptr, {}, &scheduler};
  AgentSession session;
  std::unique_ptr<AgentSessionComposer> composer;

 private:
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

// A picture of one colour, to put on the clipboard or into a file.
QImage solidPicture(int width, int height, QColor color);

}  // namespace nimbar::test

/*
 * Builds jump steps, one factory for each kind. A factory sets the kind and the fields that kind
 * uses and leaves the others at their defaults; since equality compares every field, a stray value
 * would make equal steps differ. Arguments are taken by value and moved in.
 */
#include "agents/terminal/jump_step.h"

namespace nimbar {

namespace {

// Shared by the kinds whose whole payload is one string.
AgentJumpStep withText(AgentJumpStep::Kind kind, std::string text) {
  AgentJumpStep step;
  step.kind = kind;
  step.text = std::move(text);
  return step;
}

}  // namespace

AgentJumpStep AgentJumpStep::claudeDesktop(std::string cliSession) {
  return withText(Kind::claudeDesktop, std::move(cliSession));
}
AgentJumpStep AgentJumpStep::codexThread(std::string thread) { return withText(Kind::codexThread, std::move(thread)); }
AgentJumpStep AgentJumpStep::tmux(std::string tty) { return withText(Kind::tmux, std::move(tty)); }
AgentJumpStep AgentJumpStep::warp(std::string focus) { return withText(Kind::warp, std::move(focus)); }
AgentJumpStep AgentJumpStep::terminalWindow(std::string tty) {
  return withText(Kind::terminalWindow, std::move(tty));
}

AgentJumpStep AgentJumpStep::terminal(AgentTerminalTarget target) {
  AgentJumpStep step;
  step.kind = Kind::terminal;
  step.target = std::move(target);
  return step;
}

AgentJumpStep AgentJumpStep::editorTerminal(std::vector<std::string> bundles, std::vector<int32_t> pids) {
  AgentJumpStep step;
  step.kind = Kind::editorTerminal;
  step.bundles = std::move(bundles);
  step.pids = std::move(pids);
  return step;
}

// The order of the bundles is kept, as it states the preference.
AgentJumpStep AgentJumpStep::activate(std::vector<std::string> bundles) {
  AgentJumpStep step;
  step.kind = Kind::activate;
  step.bundles = std::move(bundles);
  return step;
}

AgentJumpStep AgentJumpStep::browserTab(AgentBrowserTab tab) {
  AgentJumpStep step;
  step.kind = Kind::browserTab;
  step.tab = std::move(tab);
  return step;
}

// Relies on zarnWindow being the default kind in the struct.
AgentJumpStep AgentJumpStep::zarnWindow() { return AgentJumpStep{}; }

}  // namespace nimbar

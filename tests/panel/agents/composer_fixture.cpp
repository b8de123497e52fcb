/*
 * Gives the composer tests a private environment and a composer that can be opened, closed and
 * reopened on one session. The constructor sets the variables before any composer exists. Opening
 * then builds one, and when asked to be ready waits for its route before it gives the field focus.
 * Drafts outlive a composer, so the destructor clears them to keep them out of the next test.
 */
#include "composer_fixture.h"

#include "agents/session/session_drafts.h"
#include "core/language.h"
#include "panel/agents/composer_field.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace nimbar::test {

ComposerFixture::ComposerFixture() {
  setNimbarEnglish(true);
  // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) hadRuntime_ = true, savedRuntime_ = runtime;
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms(0700));
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("TMUX_TMPDIR", home.path().c_str(), 1);
  ::unsetenv("TMUX");
  session = agentNewSession("s1", "claude", home.path().string(), AgentStatus::idle, 1, 1);
  session.terminal = "Apple_Terminal";
  session.tty = "/dev/pts/999999";
}

ComposerFixture::~ComposerFixture() {
  composer.reset();
  agentDrafts().clear();
  if (hadRuntime_)
    ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

AgentSessionComposer& ComposerFixture::open(bool ready) {
  close();
  composer = std::make_unique<AgentSessionComposer>(model, session);
  composer->resize(420, 140);
  composer->show();
  if (ready) {
    composer->appear();
    EXPECT_TRUE(waitUntil([&] { return composer->route().has_value(); }));
    focusField();
  }
  return *composer;
}

void ComposerFixture::close() {
  if (composer) composer->disappear();
  composer.reset();
}

void ComposerFixture::focusField() {
  // Qt gives keyboard focus only within the active window, so the composer is activated first.
  QApplication::setActiveWindow(composer.get());
  composer->field()->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(waitUntil([&] { return composer->composerFocused(); }));
}

QImage solidPicture(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

}  // namespace nimbar::test

#pragma once

class QWindow;

namespace nimbar::test {

// Checks that the pointer watch, hot keys and activation answer "not
// available" and do nothing when the application does not run on X11;
// `ours` is a window to ask activation for.
void expectNoX11Services(QWindow* ours);

}  // namespace nimbar::test

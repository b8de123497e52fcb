#pragma once

#include <string>

namespace nimbar::test {

// The main() of a test binary whose tests need the application on X11: starts
// a private Xvfb and runs every test inside a QGuiApplication (a QApplication
// with `widgets`) on its xcb platform. Without Xvfb the application runs
// offscreen and privateDisplay() is empty, so the tests can skip.
int runOnPrivateX11(int argc, char** argv, bool widgets = false);

// ":N" of the private X server; empty when there is none.
const std::string& privateDisplay();

// Runs xdotool with `args` against the private display; true when it succeeded.
bool xdotool(const std::string& args);

// Lets the event loop run for `ms` milliseconds.
void settle(int ms);

}  // namespace nimbar::test

#pragma once

// Private to the X11 implementations of src/platform: the X connection Qt
// itself runs on.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

struct QtX11 {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;  // root window of the default screen
  std::string display;    // its name, for connections of our own
};

// Qt's connection when the application runs on X11 (the xcb platform); none
// without a QGuiApplication, on Wayland and offscreen.
std::optional<QtX11> qtX11();

// The atom of `name`, created when missing; 0 when the request failed.
xcb_atom_t x11Atom(xcb_connection_t* connection, const char* name);

// The 32-bit items of a window's property of `type`; none when the window has
// no such property or is gone.
std::optional<std::vector<uint32_t>> x11Cardinals(xcb_connection_t* connection, xcb_window_t window,
                                                  xcb_atom_t property, xcb_atom_t type);

// A window manager has announced itself (EWMH's supporting window check).
bool x11WindowManagerRuns(xcb_connection_t* connection, xcb_window_t root);

}  // namespace nimbar

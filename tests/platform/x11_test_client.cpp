/*
 * A small X client on plain xcb, with a connection of its own beside the code under test. Methods
 * that change something on the server end in a round trip, so the change has taken effect when
 * they return and other clients can see it. If connecting fails, connection_ stays null, and ok()
 * has to be asked before anything else is called.
 */
#include "x11_test_client.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>

namespace nimbar::test {

X11TestClient::X11TestClient(const std::string& display) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
  // xcb_connect never returns null; even a failed connection is an object that has to be released.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that the display name asks for: ":5.1" sets screen to 1 and moves one root
  // further.
  for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
  connection_ = c;
  root_ = roots.data->root;
}

X11TestClient::~X11TestClient() {
  if (connection_) xcb_disconnect(connection_);
}

uint32_t X11TestClient::atom(const char* name) {
  // The 0 has the server create the atom if it is new.
  auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
  const uint32_t out = reply ? reply->atom : 0;
  std::free(reply);
  return out;
}

bool X11TestClient::grabKey(uint32_t keysym, uint16_t modifiers) {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
  // The list ends with 0, so a first entry of 0 or no list at all means that no key produces this
  // keysym.
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(symbols);
  if (!code) return false;
  // The server refuses with an error when another client already holds the same key and modifiers.
  // The checked form lets xcb_request_check wait for that verdict.
  auto cookie = xcb_grab_key_checked(connection_, 0, root_, modifiers, code, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
  std::free(error);
  return error == nullptr;
}

uint32_t X11TestClient::createWindow(std::optional<uint32_t> pid) {
  const xcb_window_t window = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 700, 500, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  // Without a pid the property is left out altogether, not set to 0.
  if (pid)
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &*pid);
  xcb_map_window(connection_, window);
  // The reply itself is of no interest. The server handles a connection's requests in order, so
  // once it arrives the window exists and is mapped.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return window;
}

void X11TestClient::destroyWindow(uint32_t window) {
  xcb_destroy_window(connection_, window);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11TestClient::setActiveWindow(uint32_t window) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                      XCB_ATOM_WINDOW, 32, 1, &window);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool X11TestClient::redirectRoot() {
  // Only one client at a time may select this mask on a window, so the request fails if a window
  // manager already holds it.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  auto cookie = xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
  std::free(error);
  return error == nullptr;
}

std::vector<X11TestClient::ActivationRequest> X11TestClient::activationRequests() {
  const uint32_t type = atom("_NET_ACTIVE_WINDOW");  // a round trip: earlier events are in
  std::vector<ActivationRequest> out;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit marks events sent by another client through SendEvent, as these requests are:
    // 0xA1 & 0x7F gives 0x21, a client message. Other events are taken from the queue and dropped.
    if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (message->type == type) out.push_back({message->window, message->data.data32[0]});
    }
    std::free(event);
  }
  return out;
}

}  // namespace nimbar::test

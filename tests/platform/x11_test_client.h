#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace nimbar::test {

// Another client on the X server: holds keys, owns windows and plays the
// window manager's part where a test needs one.
class X11TestClient {
 public:
  explicit X11TestClient(const std::string& display);
  ~X11TestClient();
  X11TestClient(const X11TestClient&) = delete;
  X11TestClient& operator=(const X11TestClient&) = delete;

  bool ok() const { return connection_ != nullptr; }

  // Grabs the key of `keysym` with the X modifier mask on the root window;
  // false when the server refused it.
  bool grabKey(uint32_t keysym, uint16_t modifiers);

  // A mapped top-level window, with `pid` as its _NET_WM_PID when given.
  uint32_t createWindow(std::optional<uint32_t> pid);
  void destroyWindow(uint32_t window);

  // Names `window` in the root's _NET_ACTIVE_WINDOW, as a window manager does.
  void setActiveWindow(uint32_t window);

  // Takes the root's substructure redirection, as a window manager does, so
  // requests sent to the root window come here.
  bool redirectRoot();
  struct ActivationRequest {
    uint32_t window = 0;
    uint32_t source = 0;
    bool operator==(const ActivationRequest&) const = default;
  };
  // The _NET_ACTIVE_WINDOW requests received since the last call.
  std::vector<ActivationRequest> activationRequests();

 private:
  uint32_t atom(const char* name);

  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
};

}  // namespace nimbar::test

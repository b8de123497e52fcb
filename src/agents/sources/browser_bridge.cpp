#include "agents/sources/browser_bridge.h"

#include "agents/sources/desktop_file.h"
#include "core/child_environment.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/browser_bridge_paths.h"
#include "core/fd/unique_fd.h"

#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr int kFocusTimeout = 3;

bool hostAlive(int32_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void setTimeout(int fd, int option, int seconds) {
  timeval time{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, option, &time, sizeof time);
}

UniqueFd connectTo(const std::string& path, int timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  setTimeout(fd.get(), SO_SNDTIMEO, timeout);  // bounds connect as well
  setTimeout(fd.get(), SO_RCVTIMEO, timeout);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

std::optional<json> firstLine(const std::string& reply) {
  size_t start = 0;
  while (start < reply.size() && reply[start] == '\n') ++start;
  const size_t end = reply.find('\n', start);
  auto value = parseJson(std::string_view(reply).substr(start, end == std::string::npos ? end : end - start));
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool askHost(const std::string& socket, const AgentBrowserTab& tab) {
  json request = {{"type", "focus"}, {"url", tab.url}, {"tabId", *tab.tab}};
  if (tab.window) request["windowId"] = *tab.window;
  const auto reply = browserBridgeRequest(socket, request, kFocusTimeout);
  const json* ok = reply ? jsonMember(*reply, "ok") : nullptr;
  return ok && jsonFlag(*ok) == true;
}

std::vector<std::string> candidateSockets(const AgentBrowserTab& tab, const std::filesystem::path& home) {
  const auto hosts = browserBridgeConnections(home);
  std::vector<std::string> sockets;
  // The envelope named this socket; it is asked only when a listed host owns it.
  if (std::any_of(hosts.begin(), hosts.end(), [&](const auto& h) { return h.socket == tab.bridge; }))
    sockets.push_back(tab.bridge);
  for (const auto& host : hosts)
    if (host.bundle == tab.bundle && std::find(sockets.begin(), sockets.end(), host.socket) == sockets.end())
      sockets.push_back(host.socket);
  return sockets;
}

}  // namespace

std::vector<BrowserBridgeConnection> browserBridgeConnections(const std::filesystem::path& home) {
  const auto folder = browserBridgeDirectory(home);
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".json") names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<BrowserBridgeConnection> hosts;
  for (const auto& name : names) {
    const auto text = readStoredFile(folder / name);
    const auto info = text.state == StoredFile::State::read ? parseJson(text.text) : std::nullopt;
    const json* pidValue = info ? jsonMember(*info, "pid") : nullptr;
    const auto pid = pidValue ? jsonInteger(*pidValue) : std::nullopt;
    if (!pid || *pid <= 0 || *pid > INT32_MAX) continue;
    const std::string socket = (folder / (std::to_string(*pid) + ".sock")).string();
    if (hostAlive(static_cast<int32_t>(*pid))) {
      hosts.push_back({static_cast<int32_t>(*pid), jsonMemberText(*info, "bundle").value_or(""), socket,
                       jsonMemberText(*info, "extension").value_or("")});
    } else if (name == std::to_string(*pid) + ".json") {
      // Only a file that names its own process is the host's to remove.
      std::filesystem::remove(folder / name, error);
      ::unlink(socket.c_str());
    }
  }
  return hosts;
}

std::optional<json> browserBridgeRequest(const std::string& socket, const json& request, int timeout) {
  UniqueFd fd = connectTo(socket, timeout);
  if (!fd) return std::nullopt;
  const std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return std::nullopt;
  std::string reply;
  char buffer[4096];
  while (reply.find('\n') == std::string::npos) {
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reply.append(buffer, static_cast<size_t>(got));
  }
  return firstLine(reply);
}

BrowserFocusHooks& browserFocusHooks() {
  static BrowserFocusHooks hooks;
  return hooks;
}

bool focusBrowserTab(const AgentBrowserTab& tab, const std::filesystem::path& home) {
  const BrowserFocusHooks& hooks = browserFocusHooks();
  if (tab.tab)
    for (const auto& socket : candidateSockets(tab, home))
      if (askHost(socket, tab)) {
        if (!tab.bundle.empty() && hooks.activateBrowser) hooks.activateBrowser(tab.bundle);
        return true;
      }
  const QUrl url(QString::fromStdString(tab.url), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return false;
  if (hooks.openURL) hooks.openURL(tab.url, tab.bundle);
  else openURLWithBrowser(tab.url, tab.bundle);
  return true;
}

bool focusBrowserTab(const AgentBrowserTab& tab) { return focusBrowserTab(tab, userHome()); }

void openURLWithBrowser(const std::string& url, const std::string& bundle) {
  std::vector<std::string> argv = desktopFileCommand(bundle, url);
  if (argv.empty()) argv = {"xdg-open", url};
  QStringList arguments;
  for (size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
  startChildDetached(QString::fromStdString(argv[0]), arguments);
}

}  // namespace nimbar

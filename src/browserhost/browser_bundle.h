#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace nimbar {

// Which browser started the host. On Linux a browser is named by its
// desktop-file id ("google-chrome.desktop"), found from the executable of
// the first ancestor process that is a known browser.

// The desktop id of a known browser's executable path, or "".
std::string browserDesktopId(const std::string& executable);

// Walks up from `parent` through at most six processes (stopping at pid 1)
// of the process tree under `procRoot`; the first known browser's desktop id,
// or "".
std::string browserBundleFrom(pid_t parent, const std::filesystem::path& procRoot = "/proc");

// The browser that started this process, or "".
std::string browserBundle();

}  // namespace nimbar

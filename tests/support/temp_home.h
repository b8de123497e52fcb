#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace nimbar::test {

// A fresh private folder that stands in for the user's home; removed when
// the object goes away. The shared defaults store points into it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }
  std::filesystem::path configHome() const { return path_ / ".config"; }

 private:
  std::filesystem::path path_;
};

// While it lives, the files at or below `path` cannot be read (or
// written), as chmod would make them for anyone but root: the core files
// fault seam, so the test means the same when it runs as root.
class FilesFault {
 public:
  enum Kind { unreadable, unwritable };
  FilesFault(Kind kind, const std::filesystem::path& path);
  ~FilesFault();
  FilesFault(const FilesFault&) = delete;
  FilesFault& operator=(const FilesFault&) = delete;

 private:
  Kind kind_;
};

// Runs the Qt event loop until `done` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Writes a file, creating its folders.
void writeText(const std::filesystem::path& path, const std::string& text);
std::string readText(const std::filesystem::path& path);
// What `block` wrote to standard error (kept in a file under `home`).
std::string stderrOf(const TempHome& home, const std::function<void()>& block);

// The built programs' folder.
std::filesystem::path binaryDir();

// How many descriptors this process holds open now (entries of
// /proc/self/fd), to show a path leaves none behind.
size_t openDescriptorCount();

}  // namespace nimbar::test

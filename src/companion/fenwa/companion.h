#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbar {

// What the panel shows of a partner application.
struct CompanionStatus {
  bool installed = false;
  std::optional<std::string> path;            // the installed folder
  std::optional<std::string> version;         // its "version" file
  std::optional<std::string> bundledVersion;  // the carried copy's
  bool running = false;
  bool canInstall = false;  // nothing installed, a carried copy exists
  bool canUpdate = false;   // installed, and the carried copy is newer
  std::optional<std::string> error;
  std::optional<std::string> availableVersion;
  bool operator==(const CompanionStatus&) const = default;
};

// A failed install; what() is the text shown to the user.
class CompanionError : public std::runtime_error {
 public:
  enum class Kind { nothing, signature, running, files };
  CompanionError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }
  static CompanionError make(Kind kind);  // the user's text for the three named cases

 private:
  Kind kind_;
};

// A partner application on Linux: a folder `name` holding the executable
// `name` and a "version" file, registered by the desktop entry
// `<bundle>.desktop` in an XDG applications folder. The panel carries a
// signed copy of it (none in a build without one).
struct Companion {
  std::string bundle;
  std::string name;
  // A fixed folder to install into and look in (the installed folder is
  // installRoot/name); none: the desktop entry says where it is.
  std::optional<std::filesystem::path> installRoot;
  std::optional<std::map<std::string, std::string>> launchEnvironment;
  std::filesystem::path home;      // the user's home folder
  std::filesystem::path carried;   // the carried copy's folder
  std::filesystem::path systemRoot = "/opt";  // the first target when writable
  std::string publicKey;           // empty: the build's key

  // The companion as the panel knows it, under the user's home.
  static Companion fenwa();

  std::filesystem::path bundled() const { return carried; }
  std::filesystem::path executable(const std::filesystem::path& folder) const { return folder / name; }
  std::optional<std::filesystem::path> installedURL() const;
  // A process runs the installed executable (its /proc/<pid>/exe).
  bool running() const;
  CompanionStatus status(const std::optional<std::string>& error = std::nullopt) const;
  // Installs or updates from the carried copy; the installed folder.
  // Throws CompanionError. Blocking: run it off the main thread.
  std::filesystem::path install() const;
  // Starts the application at `folder` (default: the installed one) with
  // `arguments`; nothing when there is none. `activate` is a wish only: a
  // window manager decides who comes to the front.
  void open(const std::optional<std::filesystem::path>& folder, const std::vector<std::string>& arguments,
            bool activate) const;
};

// The first folder of `folders` that counts as an installation: not inside
// a carried installer copy or a Trash, and present on disk.
std::optional<std::filesystem::path> companionInstall(const std::vector<std::filesystem::path>& folders);

// The version text in a companion folder's "version" file, trimmed; none
// unless that file is a regular file of at most 4 KiB.
std::optional<std::string> companionFolderVersion(const std::filesystem::path& folder);

// Processes whose executable is this very file.
bool executableRunning(const std::filesystem::path& program);

}  // namespace nimbar

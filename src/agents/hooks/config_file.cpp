/*
 * Reads and writes settings files that belong to other programs. There are two ways to read:
 * agentReadConfig reports why a file could not be read, for callers about to edit it, while
 * agentReadTextOrEmpty folds every failure into empty text. Writing goes through agentWriteConfig,
 * which takes the one-time backup before it replaces the file.
 */
#include "agents/hooks/config_file.h"

#include "core/files.h"
#include "core/json/json_read.h"
#include "core/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace nimbar {

bool agentDirExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

AgentHookResult agentReadConfig(const std::filesystem::path& path, std::string& text) {
  // Cleared first, so every early return leaves empty text. A caller tells a missing file from an
  // unreadable one by the result, not by the text.
  text.clear();
  const auto presence = pathPresence(path);
  std::error_code ec;
  // A link to nothing (a dotfiles link whose file is not there) is left to
  // the user, and told like a file that cannot be read.
  if (presence == PathPresence::missing && std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
    return agentUnreadable(path, "is a link to a missing file");
  if (presence == PathPresence::missing) return std::nullopt;
  if (presence == PathPresence::unknown) return agentUnreadable(path, "cannot be read");
  if (std::filesystem::is_directory(path, ec)) return agentUnreadable(path, "is a folder");
  auto content = readStoredFile(path);
  // The file may vanish between the presence check and this read, so missing is handled a second
  // time.
  if (content.state == StoredFile::State::missing) return std::nullopt;
  if (content.state != StoredFile::State::read) return agentUnreadable(path, "cannot be read");
  text = std::move(content.text);
  return std::nullopt;
}

std::string agentReadTextOrEmpty(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {};
  auto content = readStoredFile(path);
  if (content.state != StoredFile::State::read) return {};
  return utf8Valid(content.text) ? std::move(content.text) : std::string();
}

std::filesystem::path agentBackupPath(const std::filesystem::path& path) {
  return path.string() + ".zarn-nimbar.bak";
}

namespace {

AgentHookResult backUpOnce(const std::filesystem::path& path) {
  std::error_code ec;
  const auto backup = agentBackupPath(path);
  // symlink_status does not follow the link, so a backup path that is a link to nothing still
  // counts as taken and is not written to.
  if (!std::filesystem::exists(path, ec) || std::filesystem::exists(std::filesystem::symlink_status(backup, ec)))
    return std::nullopt;
  auto content = readStoredFile(path);
  struct stat st {};
  if (content.state != StoredFile::State::read || ::stat(path.c_str(), &st) != 0)
    return agentFileSystemFailure(path, "cannot read it for the backup");
  // The copy gets the original's permission bits, so a 0600 file does not gain a backup others can
  // read.
  if (!writeFileAtomically(backup, content.text, FileOwner::otherProgram, st.st_mode & 0777))
    return agentFileSystemFailure(backup, "cannot write the backup");
  return std::nullopt;
}

}  // namespace

AgentHookResult agentWriteConfig(const std::filesystem::path& path, std::string_view text,
                                 bool createFolder) {
  std::error_code ec;
  if (createFolder) {
    // The error code is ignored on purpose: the folder check that follows decides.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!agentDirExists(path.parent_path()))
      return agentFileSystemFailure(path.parent_path(), "cannot create the folder");
  }
  if (auto failure = backUpOnce(path)) return failure;
  // The message comes from errno as the failed write left it, so put no other call between the
  // two.
  if (!writeFileAtomically(path, text, FileOwner::otherProgram))
    return agentFileSystemFailure(path, std::strerror(errno));
  return std::nullopt;
}

bool agentRemoveFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // remove() returns false for a missing file but sets no error, which is why the code is tested
  // and not the return value.
  return !ec;
}

nlohmann::json agentParseJson(std::string_view text) {
  auto parsed = parseJson(text);
  // A discarded value answers false to is_object(), so callers need one test for both bad text and
  // a wrong type.
  return parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace nimbar

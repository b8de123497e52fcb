#include "agents/hooks/config_file.h"

#include "core/files.h"
#include "core/json_read.h"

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
  text.clear();
  const auto presence = pathPresence(path);
  if (presence == PathPresence::missing) return std::nullopt;
  if (presence == PathPresence::unknown) return agentUnreadable(path, "cannot be read");
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return agentUnreadable(path, "is a folder");
  auto content = readStoredFile(path);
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
  return agentIsUtf8(content.text) ? std::move(content.text) : std::string();
}

std::filesystem::path agentBackupPath(const std::filesystem::path& path) {
  return path.string() + ".zarn-nimbar.bak";
}

namespace {

AgentHookResult backUpOnce(const std::filesystem::path& path) {
  std::error_code ec;
  const auto backup = agentBackupPath(path);
  if (!std::filesystem::exists(path, ec) || std::filesystem::exists(std::filesystem::symlink_status(backup, ec)))
    return std::nullopt;
  auto content = readStoredFile(path);
  struct stat st {};
  if (content.state != StoredFile::State::read || ::stat(path.c_str(), &st) != 0)
    return agentFileSystemFailure(path, "cannot read it for the backup");
  if (!writeFileAtomically(backup, content.text, st.st_mode & 0777))
    return agentFileSystemFailure(backup, "cannot write the backup");
  return std::nullopt;
}

}  // namespace

AgentHookResult agentWriteConfig(const std::filesystem::path& path, std::string_view text,
                                 bool createFolder) {
  std::error_code ec;
  if (createFolder) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!agentDirExists(path.parent_path()))
      return agentFileSystemFailure(path.parent_path(), "cannot create the folder");
  }
  if (auto failure = backUpOnce(path)) return failure;
  if (!writeFileAtomically(path, text))
    return agentFileSystemFailure(path, std::strerror(errno));
  return std::nullopt;
}

bool agentRemoveFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !ec;
}

bool agentIsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      point = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      point = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      point = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

nlohmann::json agentParseJson(std::string_view text) {
  auto parsed = parseJson(text);
  return parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace nimbar

#pragma once

#include "temp_home.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nimbar::test {

// A temporary home in which real git runs without reading the user's
// configuration: HOME, GIT_CONFIG_GLOBAL (a file of our own with a name
// and an e-mail) and GIT_CONFIG_NOSYSTEM are set for this process.
class GitSandbox {
 public:
  GitSandbox();
  ~GitSandbox();

  const std::filesystem::path& home() const { return home_.path(); }
  // A fresh repository (branch "main") at home/name.
  std::string makeRepo(const std::string& name);
  // Runs git in `repo`; fails the test on a non-zero exit unless `mayFail`.
  std::string git(const std::string& repo, const std::vector<std::string>& args, bool mayFail = false);
  // Writes a file in the repository (bytes as given) and commits it.
  void commitFile(const std::string& repo, const std::string& path, const std::string& text,
                  const std::string& message = "change");
  std::string head(const std::string& repo);

 private:
  TempHome home_;
  std::string oldHome_;
};

}  // namespace nimbar::test

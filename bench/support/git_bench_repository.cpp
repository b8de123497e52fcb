/*
 * Makes git repositories of a given shape for benchmarks, with history, changed files and
 * untracked files. The history is written as one text stream and loaded by git fast-import, which
 * avoids running git once per commit. The working tree is then checked out and altered to fit the
 * shape. Each repository is made on the first request for its name and reused within the process,
 * under a shared scratch home with its own git configuration.
 */
#include "git_bench_repository.h"

#include "ratio_reporter.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

namespace fs = std::filesystem;

namespace nimbar::bench {

namespace {

void writeStream(const fs::path& file, const GitBenchShape& shape) {
  std::ofstream out(file, std::ios::binary);
  // `data` counts bytes including the newline, so "content\n" is 8. The first commit's files all
  // point to this one blob.
  out << "blob\nmark :1\ndata 8\ncontent\n";
  out << "commit refs/heads/main\nmark :2\ncommitter B <b@e.invalid> 1600000000 +0000\ndata 5\nroot\n";
  for (int i = 0; i < shape.files; ++i) out << "M 100644 :1 " << gitBenchFilePath(i) << "\n";
  out << "\n";
  int mark = 3;
  for (int c = 1; c < shape.commits; ++c, ++mark) {
    // Commit c has mark c + 2. Commit 25 (mark 27) branches off commit 24 (mark 26); commit 26
    // (mark 28) continues from mark 26 and merges mark 27.
    const bool side = c % 50 == 25;   // a side branch commit off the last main commit
    const bool merge = c % 50 == 26;  // merged back on the next one
    const std::string text = "change " + std::to_string(c) + "\n";
    out << "commit refs/heads/" << (side ? "side-" + std::to_string(c / 1000) : std::string("main")) << "\n";
    out << "mark :" << mark << "\ncommitter B <b@e.invalid> " << 1600000000 + c << " +0000\n";
    out << "data " << text.size() << "\n" << text;
    out << "from :" << (side || !merge ? mark - 1 : mark - 2) << "\n";
    if (merge) out << "merge :" << mark - 1 << "\n";
    out << "M 100644 inline " << gitBenchFilePath(c % shape.files) << "\ndata " << text.size() << "\n" << text << "\n";
    if (c % 5000 == 0) out << "tag v" << c << "\nfrom :" << mark << "\ntagger B <b@e.invalid> 1600000000 +0000\ndata 3\ntag\n";
  }
}

bool git(const fs::path& repo, const std::string& args) {
  return std::system(("git -C '" + repo.string() + "' " + args).c_str()) == 0;
}

const fs::path& home() {
  // Runs once, before the first git command, because `make` asks for this folder first. The
  // variables apply to the whole process and keep the user's and the system's git settings out of
  // the results.
  static const fs::path made = [] {
    const fs::path folder = scratchFolder("nimbar-git-bench");
    setenv("HOME", folder.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    std::ofstream(folder / "gitconfig") << "[user]\n\tname = B\n\temail = b@e.invalid\n";
    setenv("GIT_CONFIG_GLOBAL", (folder / "gitconfig").c_str(), 1);
    return folder;
  }();
  return made;
}

fs::path make(const std::string& name, const GitBenchShape& shape) {
  const fs::path repo = home() / name;
  fs::create_directories(repo);
  git(repo, "init -q -b main");
  const fs::path stream = home() / (name + ".stream");
  writeStream(stream, shape);
  if (!git(repo, "fast-import --quiet < '" + stream.string() + "'")) std::cerr << "fast-import failed\n";
  fs::remove(stream);
  // fast-import writes objects and refs only; this fills the index and the working tree.
  git(repo, "reset -q --hard main");
  // Distinct files while 7 and `files` share no factor.
  for (int i = 0; i < shape.modified; ++i)
    std::ofstream(repo / gitBenchFilePath(i * 7 % shape.files), std::ios::app) << "modified\n";
  // Stages changes to tracked files only; the new files are written after this and remain
  // untracked.
  if (shape.stageModified) git(repo, "add -u");
  for (int i = 0; i < shape.untracked; ++i)
    std::ofstream(repo / ("src/d" + std::to_string(i % 100) + "/new-" + std::to_string(i) + ".txt")) << "new\n";
  return repo;
}

}  // namespace

// Spreads the files over 100 folders: index 1234 gives src/d34/file-1234.txt.
std::string gitBenchFilePath(int index) {
  return "src/d" + std::to_string(index % 100) + "/file-" + std::to_string(index) + ".txt";
}

fs::path gitBenchRepository(const std::string& name, const GitBenchShape& shape) {
  // The key is the name alone, so a later call with the same name and another shape gets the first
  // repository.
  static std::map<std::string, fs::path> made;
  auto found = made.find(name);
  if (found == made.end()) found = made.emplace(name, make(name, shape)).first;
  return found->second;
}

}  // namespace nimbar::bench

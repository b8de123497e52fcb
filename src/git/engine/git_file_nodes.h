#pragma once

#include "git/engine/git_records.h"

#include <string>
#include <vector>

namespace nimbar {

// One node of the changed-files tree: one of the two groups ("Staged
// Changes", "Changes"), a folder or a file. Keys keep the path bytes and
// carry folded folders and selected rows from one rebuild to the next:
// "i:" / "w:" for the groups, the group's key + "folder:" + the folder's
// path for a folder (its top folder's path for a joined chain), the side
// prefix + the path for a file.
struct GitFileNode {
  std::string key;
  std::string title;  // shown text (decoded: invalid bytes as U+FFFD)
  bool staged = false;
  bool group = false;
  std::optional<GitFileChange> file;
  std::vector<GitFileNode> children;

  bool isFolder() const { return !group && !file; }
  bool expandable() const { return !file; }
  // The changes under the node, depth first in child order.
  std::vector<GitFileChange> files() const;
  int fileCount() const;
  bool operator==(const GitFileNode&) const = default;
};

// The two groups of a status, staged first, always both. In tree mode the
// files hang under their folders, single-folder chains joined ("src/app"),
// folders before files; the flat list keeps the files in path order.
// Names compare as file names do on the desktop: by the current locale,
// digit runs by value, case ignored; ties keep the status order.
std::vector<GitFileNode> gitFileNodes(const GitStatus& status, bool tree);

// What gitUpdateFileNodes did.
enum class GitFileNodesUpdate {
  none,    // the same files and entries
  files,   // only entries of listed files changed (a status letter, say)
  shape,   // a few files came or went; the tree around them stayed
  failed,  // too much changed, or a folder chain would join or split: build anew
};

// Brings `roots`, built from `seen` in the same mode, to what
// gitFileNodes(`status`, tree) builds, editing only around the files that
// changed, came or went; `seen` takes the new file lists. After `failed`
// both are half done: build them anew.
GitFileNodesUpdate gitUpdateFileNodes(std::vector<GitFileNode>& roots, GitStatus& seen, const GitStatus& status,
                                      bool tree);

}  // namespace nimbar

#include "git/engine/git_file_nodes.h"

#include "core/text.h"
#include "git/engine/git_file_key.h"
#include "git/engine/git_runner.h"

#include "core/language.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <unordered_map>

namespace nimbar {

namespace {

QCollator nameCollator() {
  QCollator collator;  // the current locale
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

QString display(const std::string& bytes) { return QString::fromStdString(utf8Repaired(bytes)); }

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The order of `count` items by their texts; stable.
template <typename Text>
std::vector<size_t> sortedOrder(size_t count, Text text) {
  const QCollator collator = nameCollator();
  std::vector<QCollatorSortKey> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) keys.push_back(collator.sortKey(text(i)));
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  return order;
}

void compact(GitFileNode& node) {
  for (auto& child : node.children) {
    if (child.file) continue;
    while (child.children.size() == 1 && child.children.front().isFolder()) {
      GitFileNode grandchild = std::move(child.children.front());
      child.title += "/" + grandchild.title;
      child.children = std::move(grandchild.children);
    }
    compact(child);
  }
  auto& children = node.children;
  const auto order = sortedOrder(children.size(), [&](size_t i) { return QString::fromStdString(children[i].title); });
  std::vector<GitFileNode> sorted;
  sorted.reserve(children.size());
  for (const bool folders : {true, false})
    for (size_t i : order)
      if (children[i].isFolder() == folders) sorted.push_back(std::move(children[i]));
  children = std::move(sorted);
}


// The folders of a path, outermost first (empty pieces skipped).
std::vector<std::string> folderPieces(const std::string& path) {
  std::vector<std::string> pieces;
  const auto slash = path.rfind('/');
  size_t start = 0;
  while (slash != std::string::npos && start < slash) {
    size_t end = path.find('/', start);
    if (end == std::string::npos || end > slash) end = slash;
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

GitFileNode fileNode(const GitFileChange& change, bool staged) {
  return GitFileNode{gitFileKey(change), utf8Repaired(lastComponent(change.path)), staged, false, change, {}};
}

GitFileNode group(const std::vector<GitFileChange>& changes, bool staged, bool tree) {
  GitFileNode root;
  root.key = staged ? "i:" : "w:";
  root.title = staged ? L("已暂存的更改", "Staged Changes") : L("更改", "Changes");
  root.staged = staged;
  root.group = true;
  // Where each folder sits, as child indices from the group: a look-up by
  // key instead of a scan of the parent's children.
  std::unordered_map<std::string, std::vector<size_t>> folders;
  if (!tree) root.children.reserve(changes.size());
  const auto order = sortedOrder(changes.size(), [&](size_t i) { return display(changes[i].path); });
  for (size_t index : order) {
    const GitFileChange& change = changes[index];
    GitFileNode* parent = &root;
    std::vector<size_t> at;
    std::string running;
    for (const auto& piece : tree ? folderPieces(change.path) : std::vector<std::string>{}) {
      running = running.empty() ? piece : running + "/" + piece;
      const std::string key = root.key + "folder:" + running;
      auto found = folders.find(key);
      if (found == folders.end()) {
        parent->children.push_back(GitFileNode{key, utf8Repaired(piece), staged, false, std::nullopt, {}});
        at.push_back(parent->children.size() - 1);
        found = folders.emplace(key, at).first;
      }
      at = found->second;
      parent = &root;
      for (size_t step : at) parent = &parent->children[step];
    }
    parent->children.push_back(fileNode(change, staged));
  }
  if (tree) compact(root);
  return root;
}

// ---- Editing a built tree ----

// More files than this came or went on one side: building anew is as quick.
constexpr size_t editLimit = 64;

bool sameFile(const GitFileChange& a, const GitFileChange& b) { return a.staged == b.staged && a.path == b.path; }

// Edits one group in place: files leave and join it where the builder
// would have put them. Each edit answers false where the builder would
// have joined or split a folder chain, or where two names tie (their order
// follows the status order then).
class GroupEditor {
 public:
  GroupEditor(GitFileNode& group, bool tree) : group_(group), tree_(tree), collator_(nameCollator()) {}

  bool remove(const GitFileChange& change) {
    const auto pieces = tree_ ? folderPieces(change.path) : std::vector<std::string>{};
    auto walk = descend(pieces);
    if (!walk || walk->matched != pieces.size()) return false;
    auto& children = walk->folder->children;
    const std::string key = gitFileKey(change);
    const auto found = std::find_if(children.begin(), children.end(), [&](const GitFileNode& n) { return n.key == key; });
    if (found == children.end() || !found->file) return false;
    children.erase(found);
    // Folders left empty go; one left with a single folder would join it.
    GitFileNode* folder = walk->folder;
    while (folder != &group_ && folder->children.empty()) {
      const auto [parent, at] = walk->steps.back();
      walk->steps.pop_back();
      parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(at));
      folder = parent;
    }
    return folder == &group_ || folder->children.size() != 1 || !folder->children.front().isFolder();
  }

  bool insert(const GitFileChange& change) {
    const auto pieces = tree_ ? folderPieces(change.path) : std::vector<std::string>{};
    auto walk = descend(pieces);
    if (!walk) return false;
    GitFileNode node = fileNode(change, group_.staged);
    if (walk->matched < pieces.size()) {
      // The folders it opens hold only this file: one joined node.
      std::string path, title;
      for (size_t k = 0; k < pieces.size(); ++k) {
        if (k <= walk->matched) path += (k ? "/" : "") + pieces[k];
        if (k >= walk->matched) title += (k > walk->matched ? "/" : "") + utf8Repaired(pieces[k]);
      }
      GitFileNode folder{group_.key + "folder:" + path, title, group_.staged, false, std::nullopt, {}};
      folder.children.push_back(std::move(node));
      node = std::move(folder);
    }
    return place(walk->folder->children, std::move(node));
  }

 private:
  struct Walk {
    std::vector<std::pair<GitFileNode*, size_t>> steps;  // each folder's parent and its index there
    GitFileNode* folder;
    size_t matched;  // pieces the folders down to `folder` stand for
  };

  // Down the folders of a path as far as they exist; none when a joined
  // folder stands for only part of the way (it would split).
  std::optional<Walk> descend(const std::vector<std::string>& pieces) {
    Walk walk{{}, &group_, 0};
    std::string running;
    while (walk.matched < pieces.size()) {
      running += (running.empty() ? "" : "/") + pieces[walk.matched];
      const std::string key = group_.key + "folder:" + running;
      auto& children = walk.folder->children;
      size_t at = 0;
      while (at < children.size() && children[at].isFolder() && children[at].key != key) ++at;
      if (at == children.size() || !children[at].isFolder()) return walk;
      GitFileNode& folder = children[at];
      const auto joined = chainPieces(folder, walk.matched);
      for (size_t k = 1; k < joined.size(); ++k) {
        if (walk.matched + k >= pieces.size() || pieces[walk.matched + k] != joined[k]) return std::nullopt;
        running += "/" + pieces[walk.matched + k];
      }
      walk.steps.emplace_back(walk.folder, at);
      walk.folder = &folder;
      walk.matched += joined.size();
    }
    return walk;
  }

  // The path pieces a (possibly joined) folder stands for, from the bytes
  // of a file under it.
  static std::vector<std::string> chainPieces(const GitFileNode& folder, size_t from) {
    const GitFileNode* node = &folder;
    while (!node->file && !node->children.empty()) node = &node->children.front();
    const size_t count = static_cast<size_t>(std::count(folder.title.begin(), folder.title.end(), '/')) + 1;
    const auto pieces = node->file ? folderPieces(node->file->path) : std::vector<std::string>{};
    if (pieces.size() < from + count) return {};
    return {pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.begin() + static_cast<std::ptrdiff_t>(from + count)};
  }

  // Folders before files, each run in name order (the flat list by path).
  QString sortText(const GitFileNode& node) const {
    return tree_ || !node.file ? QString::fromStdString(node.title) : display(node.file->path);
  }

  bool place(std::vector<GitFileNode>& children, GitFileNode node) {
    const auto files = std::partition_point(children.begin(), children.end(), [](const GitFileNode& n) { return n.isFolder(); });
    const auto first = node.isFolder() ? children.begin() : files;
    const auto last = node.isFolder() ? files : children.end();
    const QString text = sortText(node);
    const auto at = std::partition_point(first, last, [&](const GitFileNode& n) { return collator_.compare(sortText(n), text) < 0; });
    if (at != last && collator_.compare(sortText(*at), text) == 0) return false;
    children.insert(at, std::move(node));
    return true;
  }

  GitFileNode& group_;
  bool tree_;
  QCollator collator_;
};

// Gives the file nodes named in `changed` their new entries.
void patchFiles(GitFileNode& node, const std::unordered_map<std::string, GitFileChange>& changed) {
  if (node.file) {
    if (const auto found = changed.find(node.key); found != changed.end()) node.file = found->second;
    return;
  }
  for (auto& child : node.children) patchFiles(child, changed);
}

// One side: the lists agree but for a run in the middle (files that came
// or went); entries of the same file elsewhere may have changed.
bool editSide(GitFileNode& group, std::vector<GitFileChange>& seen, const std::vector<GitFileChange>& now, bool tree,
              bool& shape, std::unordered_map<std::string, GitFileChange>& changed) {
  // The same file at both ends, its entry taken over when it changed; one
  // comparison an entry while nothing changed.
  auto same = [&](size_t was, size_t is) {
    if (seen[was] == now[is]) return true;
    if (!sameFile(seen[was], now[is])) return false;
    seen[was] = now[is];
    changed[gitFileKey(now[is])] = now[is];
    return true;
  };
  const size_t shorter = std::min(seen.size(), now.size());
  size_t head = 0;
  while (head < shorter && same(head, head)) ++head;
  size_t tail = 0;
  while (tail < shorter - head && same(seen.size() - 1 - tail, now.size() - 1 - tail)) ++tail;
  const auto gone = std::vector<GitFileChange>(seen.begin() + static_cast<std::ptrdiff_t>(head),
                                               seen.end() - static_cast<std::ptrdiff_t>(tail));
  const auto came = std::vector<GitFileChange>(now.begin() + static_cast<std::ptrdiff_t>(head),
                                               now.end() - static_cast<std::ptrdiff_t>(tail));
  if (gone.empty() && came.empty()) return true;
  if (gone.size() > editLimit || came.size() > editLimit) return false;
  // A file both gone and come moved within the list: its order may matter.
  for (const auto& file : came)
    if (std::any_of(gone.begin(), gone.end(), [&](const GitFileChange& g) { return sameFile(g, file); })) return false;
  GroupEditor editor(group, tree);
  for (const auto& file : gone)
    if (!editor.remove(file)) return false;
  for (const auto& file : came)
    if (!editor.insert(file)) return false;
  seen.erase(seen.begin() + static_cast<std::ptrdiff_t>(head), seen.end() - static_cast<std::ptrdiff_t>(tail));
  seen.insert(seen.begin() + static_cast<std::ptrdiff_t>(head), came.begin(), came.end());
  shape = true;
  return true;
}

void collect(const GitFileNode& node, std::vector<GitFileChange>& into) {
  if (node.file) into.push_back(*node.file);
  for (const auto& child : node.children) collect(child, into);
}

}  // namespace

std::vector<GitFileChange> GitFileNode::files() const {
  std::vector<GitFileChange> all;
  collect(*this, all);
  return all;
}

int GitFileNode::fileCount() const {
  if (file) return 1;
  int count = 0;
  for (const auto& child : children) count += child.fileCount();
  return count;
}

std::vector<GitFileNode> gitFileNodes(const GitStatus& status, bool tree) {
  std::vector<GitFileNode> roots;
  roots.push_back(group(status.staged, true, tree));
  roots.push_back(group(status.changes, false, tree));
  return roots;
}

GitFileNodesUpdate gitUpdateFileNodes(std::vector<GitFileNode>& roots, GitStatus& seen, const GitStatus& status,
                                      bool tree) {
  if (roots.size() != 2) return GitFileNodesUpdate::failed;
  bool shape = false;
  std::unordered_map<std::string, GitFileChange> changed;
  if (!editSide(roots[0], seen.staged, status.staged, tree, shape, changed) ||
      !editSide(roots[1], seen.changes, status.changes, tree, shape, changed))
    return GitFileNodesUpdate::failed;
  if (!changed.empty())
    for (auto& root : roots) patchFiles(root, changed);
  if (shape) return GitFileNodesUpdate::shape;
  return changed.empty() ? GitFileNodesUpdate::none : GitFileNodesUpdate::files;
}

}  // namespace nimbar

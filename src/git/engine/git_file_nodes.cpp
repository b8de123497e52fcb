#include "git/engine/git_file_nodes.h"

#include "git/engine/git_runner.h"

#include "core/language.h"

#include <QCollator>
#include <QString>

#include <algorithm>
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

QString display(const std::string& bytes) { return QString::fromStdString(gitRepairedUtf8(bytes)); }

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

GitFileNode group(const std::vector<GitFileChange>& changes, bool staged, bool tree) {
  GitFileNode root;
  root.key = staged ? "i:" : "w:";
  root.title = staged ? L("已暂存的更改", "Staged Changes") : L("更改", "Changes");
  root.staged = staged;
  root.group = true;
  // Where each folder sits, as child indices from the group: a look-up by
  // key instead of a scan of the parent's children.
  std::unordered_map<std::string, std::vector<size_t>> folders;
  const auto order = sortedOrder(changes.size(), [&](size_t i) { return display(changes[i].path); });
  for (size_t index : order) {
    const GitFileChange& change = changes[index];
    GitFileNode* parent = &root;
    std::vector<size_t> at;
    if (tree) {
      const std::string& path = change.path;
      const auto slash = path.rfind('/');
      std::string running;
      size_t start = 0;
      while (slash != std::string::npos && start < slash) {
        size_t end = path.find('/', start);
        if (end == std::string::npos || end > slash) end = slash;
        const std::string piece = path.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        running = running.empty() ? piece : running + "/" + piece;
        const std::string key = root.key + "folder:" + running;
        auto found = folders.find(key);
        if (found == folders.end()) {
          parent->children.push_back(GitFileNode{key, gitRepairedUtf8(piece), staged, false, std::nullopt, {}});
          at.push_back(parent->children.size() - 1);
          found = folders.emplace(key, at).first;
        }
        at = found->second;
        parent = &root;
        for (size_t step : at) parent = &parent->children[step];
      }
    }
    parent->children.push_back(GitFileNode{std::string(change.staged ? "i:" : "w:") + change.path,
                                           gitRepairedUtf8(lastComponent(change.path)), staged, false, change, {}});
  }
  if (tree) compact(root);
  return root;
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

}  // namespace nimbar

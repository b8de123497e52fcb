#pragma once

#include "git/engine/git_graph.h"
#include "git/engine/git_menu.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarGitBoard;

// The history header's button: "GRAPH" (semibold), the number of loaded
// commits (grey) and a chevron, down while open. Acts on the press.
class GitSectionButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GitSectionButton(QWidget* parent = nullptr);
  void setState(bool open, int count, const QColor& foreground);
  bool isOpen() const { return open_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool open_ = false;
  int count_ = 0;
  QColor foreground_;
};

// The history toggle bound to a board: shows or hides the history part.
class GitHistoryToggle : public GitSectionButton {
  Q_OBJECT
 public:
  GitHistoryToggle(NimbarGitBoard& git, QColor foreground, QWidget* parent = nullptr);
  void update();

 private:
  NimbarGitBoard& git_;
  QColor foregroundColour_;
};

// What one history or stash row shows.
struct GitHistoryRowContent {
  std::string title;                    // subject or stash message
  std::string detail;                   // short hash, refs, date
  std::optional<GitGraphRow> graph;     // none for a stash row
  int lanes = 1;                        // the board's graph width
};

// One commit or stash row with its interaction: a press selects it (also
// the first click into an inactive panel), the second press of a double
// click opens it once, a right press selects it and asks for its menu;
// wheel events pass on to the list. Accessible as a button named by its
// title; pressing it through accessibility selects it.
class GitHistoryRow : public QAbstractButton {
  Q_OBJECT
 public:
  // `key` is the commit's hash or the stash entry's id; `menu` builds the
  // row's menu afresh; `open` is the row's preview.
  GitHistoryRow(NimbarGitBoard& git, std::string key, GitHistoryRowContent content,
                std::function<std::vector<GitMenuEntry>()> menu, std::function<void()> open, QWidget* parent = nullptr);

  const std::string& key() const { return key_; }
  bool isSelected() const;
  QSize sizeHint() const override;

  // Shows a menu at a screen point: through the panel controller when one
  // runs, else as a plain pop-up. Tests replace it.
  static std::function<void(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent)>& menuPresenter();

 protected:
  // What the row shows over its selection fill.
  virtual void paintContent(QPainter& painter);
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void select();

  NimbarGitBoard& git_;
  std::string key_;
  GitHistoryRowContent content_;
  std::function<std::vector<GitMenuEntry>()> menu_;
  std::function<void()> open_;
};

}  // namespace nimbar

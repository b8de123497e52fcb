#pragma once

#include "git/engine/git_menu.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QScrollBar;
class QTimer;

namespace nimbar {

// The Git tab's own thin scroll bar: it lies over the trailing edge of its
// area (taking no room), shows while the content scrolls and for a second
// after, and can be dragged. Made by gitConfigureScroll.
class GitOverlayScrollBar : public QWidget {
  Q_OBJECT
 public:
  GitOverlayScrollBar(QAbstractScrollArea* area);
  // True while the bar is drawn (scrolling, just scrolled, dragged).
  bool showing() const { return isVisible(); }
  void flash();
  void place();
  QRectF thumb() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QScrollBar* source() const;
  QPointer<QAbstractScrollArea> area_;
  QTimer* hide_;
  double grab_ = -1;  // where in the thumb the drag holds it
};

// Keeps an area on the overlay bar: the area's own scroll bars off, one
// overlay bar, again after every style change (a theme or a desktop
// setting switching scroll bars back on).
class GitOverlayScrollProbe : public QObject {
  Q_OBJECT
 public:
  explicit GitOverlayScrollProbe(QAbstractScrollArea* area);
  void configure();
  GitOverlayScrollBar* bar() const { return bar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractScrollArea* area_;
  GitOverlayScrollBar* bar_;
};

// The overlay bar of an area (installing it on first call).
GitOverlayScrollProbe* gitOverlayProbe(QAbstractScrollArea* area);

// A scroll area that only ever has the overlay bar.
class GitOverlayScrollView : public QScrollArea {
  Q_OBJECT
 public:
  explicit GitOverlayScrollView(QWidget* parent = nullptr);
};

// One pinned group header: an opaque strip with the group's chevron and
// the header cell the list made, over the scrolled rows.
class GitPinnedGroupRow : public QWidget {
  Q_OBJECT
 public:
  GitPinnedGroupRow(QWidget* cell, QWidget* parent = nullptr);

  QWidget* cell() const { return cell_; }
  std::string key;
  QRectF cellTemplate{28, 3, 0, 22};
  QColor background = Qt::black;
  QColor foreground = Qt::white;
  double scrollbarGutter = 0;
  std::function<void()> toggle;
  std::function<std::vector<GitMenuEntry>()> makeMenu;
  // Told when the pointer enters (true) or leaves the header.
  std::function<void(bool)> hovered;
  void setExpanded(bool expanded);
  bool expanded() const { return expanded_; }
  bool hovering() const { return hovering_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 public:
  // The header's own hit rule: none in the gutter, the cell's button where
  // it is, the header elsewhere.
  QWidget* hit(QPoint local);
  void layoutCell();

 private:
  QWidget* cell_;
  bool expanded_ = false;
  bool hovering_ = false;
};

// The pinned headers' container, over the top of the visible rows; its
// empty area lets clicks through.
class GitPinnedGroupsHost : public QWidget {
  Q_OBJECT
 public:
  explicit GitPinnedGroupsHost(QWidget* parent = nullptr);
};

// What the list pins: the group's key, its row's height and where its
// cell sits inside the row.
struct GitPinnedEntry {
  std::string key;
  double rowHeight = 0;
  QRectF cellTemplate;
};

// The changed-files list's scroll area: the overlay bar, and the group
// headers pinned to the top of the visible rows. The list installs the
// header-cell factory and asks for the headers again at every scroll and
// layout (refreshPinned).
class GitFilesScrollView : public QScrollArea {
  Q_OBJECT
 public:
  explicit GitFilesScrollView(QWidget* parent = nullptr);

  std::function<void()> refreshPinned;
  std::function<QWidget*(QWidget* parent)> makeHeaderCell;

  void setPinned(const std::vector<GitPinnedEntry>& entries, const QColor& background, const QColor& foreground,
                 const std::function<void(GitPinnedGroupRow&, const std::string& key)>& configure);
  const std::vector<GitPinnedGroupRow*>& pinnedRows() const { return pinnedRows_; }
  GitPinnedGroupsHost* pinnedHost() const { return host_; }
  const std::map<std::string, GitPinnedGroupRow*>& cachedRows() const { return cached_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void askPinned();
  GitPinnedGroupsHost* host_;
  std::vector<GitPinnedGroupRow*> pinnedRows_;
  std::map<std::string, GitPinnedGroupRow*> cached_;
  bool asking_ = false;
};

}  // namespace nimbar

#pragma once

#include "git/engine/git_records.h"
#include "git/engine/git_repos.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>

#include <optional>
#include <string>

namespace nimbar {

class NimbarSpinner;

// A plain button of the Git tab showing one symbol; its tooltip text is
// also its accessible name. While busy it shows a small spinner instead.
class GitSymbolButton : public QAbstractButton {
  Q_OBJECT
 public:
  GitSymbolButton(std::string symbol, double pt, QFont::Weight weight, QWidget* parent = nullptr);
  void setSymbol(const std::string& symbol);
  const std::string& symbol() const { return symbol_; }
  void setTip(const QString& tip);
  void setColor(const QColor& color);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  // A fixed square (22 points for the bar's buttons); 0 sizes to the symbol.
  void setSide(double side);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string symbol_;
  double pt_;
  QFont::Weight weight_;
  QColor color_ = QColor(142, 142, 147);
  double side_ = 0;
  bool busy_ = false;
  NimbarSpinner* spinner_;
};

// The colours a Git view paints with, taken from the panel model.
struct GitColors {
  QColor fg;       // text
  QColor surface;  // the panel surface (selected chip, cards)
  QColor ink;      // strong contrast, black on light
  QColor bg;       // background contrast, white on light
};

// One repository of the bar: state dot, folder name, change badge.
class GitRepoChip : public QAbstractButton {
  Q_OBJECT
 public:
  GitRepoChip(GitRepo repo, std::optional<int> count, bool selected, GitColors colors, QWidget* parent = nullptr);
  void setState(GitRepo repo, std::optional<int> count, bool selected, GitColors colors);
  const GitRepo& repo() const { return repo_; }
  bool selected() const { return selected_; }
  std::optional<int> count() const { return count_; }
  bool hovering() const { return hovering_; }

  // None when the state is none.
  static std::optional<QColor> dotColor(GitRepoState state, const QColor& fg);
  // The full path, a line break, then what the state and the count say.
  static std::string hint(const GitRepo& repo, std::optional<int> count);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QFont nameFont() const;
  bool badge() const { return count_ && *count_ >= 1; }
  double badgeWidth() const;

  GitRepo repo_;
  std::optional<int> count_;
  bool selected_ = false;
  GitColors colors_;
  bool hovering_ = false;
};

// The branch, its ahead and behind counts and the tracking tip, at most
// 170 wide, cut in the middle.
class GitBranchLabel : public QWidget {
  Q_OBJECT
 public:
  explicit GitBranchLabel(QWidget* parent = nullptr);
  void setStatus(const GitStatus& status);
  QString branchText() const { return branch_; }
  QString shownBranch() const;  // as cut to fit
  QString aheadText() const { return ahead_; }
  QString behindText() const { return behind_; }
  QString tip() const { return tip_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static QString tipFor(const GitStatus& status);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double naturalWidth() const;
  QString branch_, ahead_, behind_, tip_;
};

// A grey wrapping line the panel shows in place of the changes: a label a
// screen reader reads.
class GitNotice : public QLabel {
  Q_OBJECT
 public:
  explicit GitNotice(QWidget* parent = nullptr);
};

inline const QColor& gitGray() {
  static const QColor gray(142, 142, 147);
  return gray;
}

}  // namespace nimbar

#pragma once

#include "settings/settings_section.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace nimbar {

class NimbarModel;

// The header card of a page: badge, title and summary.
class NimbarSettingsHero : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarSettingsHero(NimbarSettingsSection section, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarSettingsSection section_;
};

// Makes the page of a section below its hero; pages that have not come yet
// return null and the section shows its hero alone.
using NimbarSettingsPageFactory = std::function<QWidget*(NimbarSettingsSection, NimbarModel*)>;
void setNimbarSettingsPageFactory(NimbarSettingsPageFactory factory);

// The scrolling pane: refusal notice, hero and page of the current section.
// Each section opens at its top; a scroll request to the top anchor scrolls
// back there. A scroll request holds the outline highlight for 0.6 s and
// scrolls 0.05 s after it, over 0.25 s, slow at both ends (at once with
// reduce motion); the motion is the animation named
// "nimbar-settings-scroll-motion", its time the time since the request.
class NimbarSettingsPane : public QScrollArea {
  Q_OBJECT
 public:
  explicit NimbarSettingsPane(NimbarModel* model, QWidget* parent = nullptr);
  // Rebuilds the content for the current section.
  void rebuild();
  QLabel* notice() const { return notice_; }

 private:
  void retirePage();
  void showNotice();
  void scrollRequested();
  // Moves the pane to where the requested scroll stands at this moment.
  void scrollStep();
  // The scroll value that brings the requested target to the top.
  int targetOffset() const;
  // Follows the titled group nearest the top into the outline highlight,
  // except for 0.6 s after a requested scroll.
  void trackAnchors();
  NimbarSettingsAnchors anchorPositions() const;

  NimbarModel* model_;
  QWidget* content_ = nullptr;
  QLabel* notice_ = nullptr;
  QVariantAnimation* scrollMotion_;
  std::optional<QString> scrollTarget_;
  // Where the requested scroll starts and ends, taken when it starts to move.
  std::optional<std::pair<int, int>> scrollSpan_;
};

// A back or forward button of the toolbar strip.
class NimbarSettingsToolbarButton : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarSettingsToolbarButton(bool back, QWidget* parent = nullptr);
  void retranslate();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool back_;
};

// The capsule with the back and forward buttons above the pane.
class NimbarSettingsToolbar : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarSettingsToolbar(QWidget* parent = nullptr);
  NimbarSettingsToolbarButton* backButton() const { return back_; }
  NimbarSettingsToolbarButton* forwardButton() const { return forward_; }
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarSettingsToolbarButton* back_;
  NimbarSettingsToolbarButton* forward_;
};

}  // namespace nimbar

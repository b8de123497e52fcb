#pragma once

#include "settings/settings_section.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;
class QLabel;
class QVariantAnimation;

namespace nimbar {

class NimbarModel;
class NimbarSettingsState;

// A section row of the sidebar: badge, title and, for a hidden plug-in,
// "Off". Filled with the accent while selected in the active window, grey
// while selected in an inactive one.
class NimbarSettingsNavRow : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarSettingsNavRow(NimbarSettingsSection section, bool off, QWidget* parent = nullptr);
  NimbarSettingsSection section() const { return section_; }
  bool selected() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarSettingsSection section_;
  bool off_;
};

// One outline entry under the selected section; its title is its anchor.
class NimbarSettingsOutlineRow : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarSettingsOutlineRow(NimbarSettingsSection section, const QString& title, int index,
                           QWidget* parent = nullptr);
  bool selected() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The title's face and the box it is drawn in.
  QFont titleFont() const;
  QRectF titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarSettingsSection section_;
};

// The floating sidebar: search field and the filtered section list, with
// the outline of the shown section under its row. When the shown section
// changes, its outline unfolds while the one before folds away, over
// 0.36 s (0.34 s when the new section has no outline), quick at first and
// slow to settle; at once with reduce motion. The motion is the animation
// named "nimbar-settings-outline-motion".
class NimbarSettingsSidebar : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarSettingsSidebar(NimbarModel* model, QWidget* parent = nullptr);
  QLineEdit* searchField() const { return search_; }
  QString query() const;
  void setQuery(const QString& query);
  // Rebuilds the list from the query, the state and the plug-in flags.
  void rebuild();
  void retranslate();
  // How far the outline has unfolded, 0 to 1.
  double unfolded() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void followSection();
  // Adds the outline rows of `section`, inside a fold; none when the
  // outline is not shown.
  QWidget* addOutline(NimbarSettingsSection section);
  void moveFolds();

  NimbarModel* model_;
  QLineEdit* search_;
  QAbstractButton* clear_;
  QWidget* list_;
  QVBoxLayout* rows_;
  // The section whose outline unfolds (or is unfolded), and the one whose
  // outline folds away while the motion runs.
  NimbarSettingsSection outlineFor_;
  std::optional<NimbarSettingsSection> foldingFor_;
  QVariantAnimation* unfold_;
  QWidget* unfolding_ = nullptr;
  QWidget* folding_ = nullptr;
};

}  // namespace nimbar

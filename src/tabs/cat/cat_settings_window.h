#pragma once

#include "cat/cat_settings_cat.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

namespace nimbar {

class CatSettingsPage;
class CatWardrobe;

// The cat selected in the window, kept for the life of the process.
class CatSettingsSelection : public QObject {
  Q_OBJECT
 public:
  const CatSettingsCat& cat() const { return cat_; }
  void setCat(CatSettingsCat cat);

 signals:
  void changed();

 private:
  CatSettingsCat cat_ = CatSettingsCat::screen;
};

// One cat of the sidebar: its still calm preview, name and note; checked
// while selected, named by the cat's name.
class CatSettingsSidebarRow : public QAbstractButton {
  Q_OBJECT
 public:
  CatSettingsSidebarRow(CatSettingsCat cat, CatWardrobe& wardrobe, bool selected, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {190, 42}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CatSettingsCat cat_;
};

// The window's content: the sidebar listing the cats available here
// (screen first, then nimbar) and the selected cat's page, made afresh for
// each selected cat.
class CatSettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit CatSettingsView(CatSettingsSelection& selection, QWidget* parent = nullptr);
  CatSettingsPage* page() const { return page_; }
  // Lists the available cats again.
  void refreshSidebar();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showPage();

  CatSettingsSelection& selection_;
  QWidget* sidebar_;
  CatSettingsPage* page_ = nullptr;
};

// The one cat settings window of the process: a plain, decorated
// top-level window "Cat Settings", 780 x 640 and centred when it is made,
// forgotten when closed; Ctrl+W closes it. It is none of the application's
// auxiliary windows. The selection outlives it.
class CatSettingsWindow : public QObject {
  Q_OBJECT
 public:
  static CatSettingsWindow& shared();

  // Selects the cat and brings the window up (making it when needed).
  void show(CatSettingsCat cat);
  QWidget* window() const { return window_; }
  CatSettingsView* view() const { return view_; }
  CatSettingsSelection& selection() { return selection_; }

  // Hands `done` the files and folders a user picks for looks (several;
  // with `folders` folders too) once they are picked, while `context` lives;
  // nothing when cancelled. Opens the open dialog and returns at once,
  // unless a test has replaced it with a picker that answers at once.
  using Picked = std::function<void(const std::vector<std::filesystem::path>& picked)>;
  static void pick(bool folders, QObject* context, Picked done);
  using Picker = std::function<std::vector<std::filesystem::path>(bool folders)>;
  static Picker& picker();

 private:
  CatSettingsSelection selection_;
  QPointer<QWidget> window_;
  QPointer<CatSettingsView> view_;
};

// The open dialog behind pick(): Qt's own file dialog over the look file
// types in any letter case, modal to `parent`'s window; its "Import" takes
// selected folders as picks when folders are allowed. Opens it and returns
// at once; an import hands the picks to `done`.
void catSettingsOpenDialog(bool folders, QWidget* parent, CatSettingsWindow::Picked done);

}  // namespace nimbar

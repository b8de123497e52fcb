#pragma once

#include "panel/launcher/launcher_controls.h"

#include <QLineEdit>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;

namespace nimbar {

class AgentLauncher;
class NimbarSpinner;
class NimbarModel;
struct AgentSession;

// Every session the model knows, for the launcher's choices.
std::vector<AgentSession> launcherSessions(const NimbarModel& model);

// Opens the composer (from a session's folder, or the most recent one).
void showAgentLauncher(NimbarModel& model, AgentLauncher& launcher, const std::optional<std::string>& cwd);

// The header's "+": opens the composer, or closes it while open.
class AgentLaunchButton : public LauncherSymbolButton {
  Q_OBJECT
 public:
  AgentLaunchButton(NimbarModel& model, AgentLauncher& launcher, QWidget* parent = nullptr);
  void refresh();

 private:
  NimbarModel& model_;
  AgentLauncher& launcher_;
};

// The header's clean-up: offers the clean-up, or dismisses the offer.
class AgentCleanupButton : public LauncherSymbolButton {
  Q_OBJECT
 public:
  explicit AgentCleanupButton(NimbarModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  NimbarModel& model_;
};

// The folder and target menus of the composer.
QMenu* agentLaunchFolderMenu(NimbarModel& model, AgentLauncher& launcher, QWidget* parent);
QMenu* agentLaunchTargetMenu(AgentLauncher& launcher, QWidget* parent);

// The first prompt's field: Return launches, Escape closes. An input
// method's composition in it counts as marked text.
class LauncherPromptField : public QLineEdit {
  Q_OBJECT
 public:
  explicit LauncherPromptField(QWidget* parent = nullptr);
 signals:
  void escaped();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The new-session composer above the session list.
class AgentLaunchComposer : public QWidget {
  Q_OBJECT
 public:
  AgentLaunchComposer(NimbarModel& model, AgentLauncher& launcher, QWidget* parent = nullptr);

  AgentLaunchPicker* folderPicker() const { return folder_; }
  AgentLaunchPicker* targetPicker() const { return target_; }
  LauncherPromptField* promptField() const { return prompt_; }
  // Re-reads the launcher's fields.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildChoiceRow(QHBoxLayout* row);
  void launch();

  NimbarModel& model_;
  AgentLauncher& launcher_;
  AgentLaunchPicker* folder_ = nullptr;
  AgentLaunchPicker* target_ = nullptr;
  std::vector<LauncherChip*> chips_;
  LauncherSymbolButton* close_ = nullptr;
  LauncherPromptField* prompt_ = nullptr;
  QAbstractButton* start_ = nullptr;
  NimbarSpinner* spinner_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* promptRow_ = nullptr;
};

}  // namespace nimbar

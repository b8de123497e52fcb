#pragma once

#include "agents/record/agent_session.h"
#include "onboarding/views/onboarding_rows.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace nimbar {

// The first session the flow found: its avatar, its name and prompt line,
// and "Live", on a row outlined in green. The avatar moves at 60 fps only
// while the row is visible and the desktop allows motion; only its box
// repaints.
class NimbarOnboardingSessionRow : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingSessionRow(AgentSession session, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {440, 54}; }
  bool animating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRectF avatarBox() const;

  AgentSession session_;
  QTimer timer_;
};

// A switch painted our way; its accessible name is the row's text.
class NimbarOnboardingSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarOnboardingSwitch(const QString& name, bool on, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {38, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The first-session card's feature block: keep awake while AI works (its
// switch calls `keepAwake` with the new value) and the Git tab's note.
class NimbarOnboardingFeatures : public NimbarOnboardingList {
  Q_OBJECT
 public:
  NimbarOnboardingFeatures(bool keepAwake, std::function<void(bool)> setKeepAwake, QWidget* parent = nullptr);
};

// A rounded box for the command to run: "$ claude" and the Copy button.
class NimbarOnboardingCommandBox : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingCommandBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbar

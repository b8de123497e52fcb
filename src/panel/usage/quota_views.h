#pragma once

#include "agents/usage/quota.h"
#include "panel/views/header_fitting.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <vector>

class QPainter;

namespace nimbar {

class NimbarModel;

// Draws one battery of `glass` outline in a box at `origin` (6 or 9 wide,
// 16 high), its level in the colour of what is left.
void paintAgentQuotaBattery(QPainter& p, const QPointF& origin, double remaining, bool thin, const QColor& glass);

// One quota's meter in the header: the agent's logo and a battery per
// window. Hover tints it; a click opens or closes the quota's detail. Its
// accessible name is the quota's summary.
class AgentQuotaMeter : public QAbstractButton {
  Q_OBJECT
 public:
  AgentQuotaMeter(NimbarModel& model, AgentQuota quota, QWidget* parent = nullptr);
  const AgentQuota& quota() const { return quota_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  NimbarModel& model_;
  AgentQuota quota_;
  bool hovering_ = false;
};

// The header's row of meters, one per quota the header shows, rebuilt
// when the usage state, the preferences or the meter switch change. Of
// those, only the leading meters that fit the header's room are shown.
class AgentQuotaMeters : public QWidget, public NimbarHeaderFitting {
  Q_OBJECT
 public:
  explicit AgentQuotaMeters(NimbarModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const std::vector<AgentQuotaMeter*>& meters() const { return meters_; }
  // The meters shown: the leading ones that fit the last room given.
  size_t fittingCount() const { return fitting_; }
  void fitHeaderWidth(double available) override;

 private:
  void rebuild(bool announce);
  void showFitting();

  NimbarModel& model_;
  std::vector<AgentQuota> shown_;
  std::vector<AgentQuotaMeter*> meters_;
  double available_ = 1e9;
  size_t fitting_ = 0;
};

// The open quota's one-line detail in place of the header's tab hint: per
// window its title, the percent left in the level colour and, as the width
// allows, when it resets. A click closes it. Hidden while no detail is
// open for a quota the meters show. It comes in from the leading edge with
// a fade and leaves with a fade, on the detail's spring (none with reduce
// motion).
class AgentQuotaInline : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AgentQuotaInline(NimbarModel& model, QWidget* parent = nullptr);
  // The level of detail the current width allows.
  int level() const;
  QSize sizeHint() const override;
  // Where the motion stands: 0 out of sight, 1 fully in.
  double presence() const { return presence_; }
  bool leaving() const { return leaving_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void move(bool in);
  // Ends the motion where it was going: fully in, or gone.
  void settle(bool in);
  std::optional<AgentQuota> quota_;
  NimbarModel& model_;
  QVariantAnimation* motion_;
  double presence_ = 1;
  double from_ = 0;  // where a fade out started
  bool leaving_ = false;
};

}  // namespace nimbar

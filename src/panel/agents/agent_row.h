#pragma once

#include "agents/record/agent_session.h"
#include "core/snapshot.h"

#include <QAbstractButton>
#include <QPointer>
#include <QColor>

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;
class AgentGlyphButton;
class AgentTextButton;
}  // namespace nimbar
class QPainter;
namespace nimbar {

// What a row takes from the model; the row repaints only when this or its
// session record changed.
struct AgentRowPresentation {
  bool animated = true;
  bool statusText = true;
  bool unread = false;
  bool lastVisited = false;
  bool expanded = false;
  std::vector<std::string> rowItems;
  QColor surface;
  QColor ink;
  NimbarTone tone;  // the host theme's colours in force
  std::string statusColors;
  bool english = true;
  std::optional<std::string> taskTitle;
  std::optional<QColor> taskColor;
  std::optional<std::string> stepTitle;
  bool bypassed = false;

  bool operator==(const AgentRowPresentation&) const = default;
};
AgentRowPresentation agentRowPresentation(const NimbarModel& model, const AgentSession& session);

// One session row: the whole row is a button (click: jump or open;
// keyboard and accessibility presses act as an Alt-click), with its own
// expand and archive buttons, the step strip's two buttons and a right-click
// menu. Custom painted.
class AgentRow : public QAbstractButton {
  Q_OBJECT
 public:
  AgentRow(NimbarModel& model, const AgentSession& session, QWidget* parent = nullptr);
  ~AgentRow() override;

  // Takes a new record; repaints only when something it shows changed.
  void setSession(const AgentSession& session);
  // Repaints the moving pieces (avatar, cursor) when `time` (seconds)
  // starts a new frame at the row's own rate and the picture changed (a
  // blinking cursor comes or goes); returns whether it did.
  bool animate(double time);
  // The time tag at `time` seconds: repaints when its text changed.
  void tick(double time);
  // Repaints unconditionally (tone, language, status colours changed).
  void restyle();

  const AgentSession& session() const { return session_; }
  const AgentRowPresentation& presentation() const { return presentation_; }
  bool hovering() const { return hovering_; }
  double rowHeight() const;
  // How often the row was painted (tests count repaints).
  int paintCount() const { return paints_; }
  // Seconds between redraws this row wants (60 when nothing moves).
  double frameInterval() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHovering(bool on);
  void placeControls();
  bool archiveSlot() const;
  QRect movingRect() const;
  void placeAccessNotice();
  void refreshAccessibility();
  void showMenu(QPoint global);
  void clicked(bool fromMouse);
  void paintTexts(QPainter& p, double bodyH);

  NimbarModel& model_;
  AgentSession session_;
  AgentRowPresentation presentation_;
  bool hovering_ = false;
  double time_ = 0;
  long long frame_ = -1;
  QString elapsed_;  // the time tag last painted
  bool cursorShown_ = true;  // whether the last paint showed the cursor
  int paints_ = 0;
  std::optional<int> mouseClicks_;
  bool mouseOption_ = false;
  AgentGlyphButton* expand_ = nullptr;
  AgentGlyphButton* archive_ = nullptr;
  AgentTextButton* notYet_ = nullptr;
  AgentTextButton* checkOff_ = nullptr;
  // The desktop-access notice under the row, and the session it was made for.
  QPointer<QWidget> notice_;
  AgentSession noticeSession_;
};

}  // namespace nimbar

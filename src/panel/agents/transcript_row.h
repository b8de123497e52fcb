#pragma once

#include "agents/record/agent_session.h"
#include "agents/sources/transcript_item.h"
#include "panel/agents/transcript_row_paint.h"

#include <QWidget>

namespace nimbar {

class NimbarModel;

// One item of an opened session's transcript, drawn by its role: the
// user's text as a bubble at the trailing side, an agent reply as rendered
// Markdown across the row (web links open in the browser), a single tool
// call as one grey line, suggested next steps as the next-step box, the
// plan as the task list card. It sizes by heightForWidth and redraws when
// the model's appearance changes. The text of a bubble or a reply can be
// selected with the mouse and copied (the copy key or the context menu).
class AgentTranscriptRow : public QWidget {
  Q_OBJECT
 public:
  AgentTranscriptRow(NimbarModel& model, const AgentSession& session, const AgentTranscriptItem& item, int width,
                     QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  const AgentTranscriptItem& item() const { return item_; }
  // The next-step box or the task list card; null for the other roles.
  QWidget* card() const { return card_; }
  // Where the user's bubble is drawn at the present width (empty for
  // other roles).
  QRect bubbleRect() const;
  // The text selected in a bubble or a reply; empty when none.
  QString selectedText() const;

 signals:
  // The row's height at its width may have changed (a next-step press left
  // a note; the font size or the theme changed).
  void heightChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The laid-out text of a bubble or a reply at the present width, and
  // where it is drawn; null for the other roles.
  QTextDocument* text() const;
  QPointF textOrigin() const;
  QString linkAt(const QPointF& point) const;
  void copySelection() const;
  void paintBubble(QPainter& painter);
  void paintReply(QPainter& painter);
  void paintTool(QPainter& painter);

  NimbarModel& model_;
  AgentSession session_;
  AgentTranscriptItem item_;
  int width_;
  QWidget* card_ = nullptr;
  AgentTextSelection selection_;
  bool dragged_ = false;
};

}  // namespace nimbar

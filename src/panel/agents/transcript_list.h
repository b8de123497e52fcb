#pragma once

#include "agents/record/agent_session.h"
#include "agents/session/transcript_blocks.h"
#include "agents/session/transcript_scroll.h"
#include "agents/sources/session/thinking_line.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPropertyAnimation;

namespace nimbar {

class NimbarModel;

// The "New messages" capsule over the bottom of the transcript.
class AgentNewMessagesButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentNewMessagesButton(NimbarModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
};

// An opened session's transcript: one scroll area over the placeholder,
// the blocks (tool runs folded into groups), the faded pending message and
// the working line. It keeps each entry's height by its id and mounts row
// widgets only for entries in view, so a long transcript costs only the
// rows on screen. It follows new content while the user is at the bottom;
// scrolled up, it keeps the position and offers "New messages".
class AgentTranscriptList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  AgentTranscriptList(NimbarModel& model, const AgentSession& session, QWidget* parent = nullptr);
  ~AgentTranscriptList() override;

  // ---- Inputs ----
  void setSession(const AgentSession& session);
  // Width handed to every row.
  void setRowWidth(int width);
  // A change of items re-lays the list and counts as new content.
  void setItems(const std::vector<AgentTranscriptItem>& items, bool loaded);
  // The message just sent (faded until the transcript has it); becoming
  // present scrolls to the bottom.
  void setPending(const std::optional<std::string>& text);
  // The working line; its coming or going follows like new content but
  // never shows "New messages".
  void setWorking(const std::optional<AgentThinkingLine>& line);

  // ---- Actions ----
  void scrollToBottom(bool animated);
  void toggleGroup(int id);

  // ---- State ----
  double contentHeight() const { return contentHeight_; }
  bool unseen() const { return unseen_; }
  bool following() const { return scroll_.follow; }
  bool placed() const { return placed_; }
  const std::set<int>& openGroups() const { return openGroups_; }
  AgentNewMessagesButton* newMessagesButton() const { return newMessages_; }
  // The mounted row of an entry (a block's id, agentTranscriptPendingID,
  // agentTranscriptLastMessageID); null when it is out of view.
  QWidget* mountedRow(int64_t key) const;
  int mountedCount() const { return static_cast<int>(mounted_.size()); }
  // Where an entry starts in the content; none when there is no such entry.
  std::optional<double> entryTop(int64_t key) const;
  int offset() const;

 signals:
  // The content's height changed (the frame sizes the viewport from it).
  void contentHeightChanged(double height);

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public:
  // One entry of the list, compared to know when a kept height still holds.
  struct Entry {
    enum class Kind { note, block, pending, working };
    Kind kind = Kind::block;
    int64_t key = 0;
    AgentTranscriptBlock block;  // a block, or the stand-in row of the last message
    bool open = false;           // a tool group the user opened
    std::string text;            // a note's text, the pending message
    bool operator==(const Entry&) const = default;
  };

 private:
  struct Kept {
    Entry entry;
    int width = 0;
    double height = 0;
  };
  struct Mounted {
    QPointer<QWidget> row;
    Entry entry;
    int width = 0;
  };

  void rebuild();
  void contentChanged(bool notify);
  void relayout();
  void mountVisible();
  QWidget* makeRow(const Entry& entry, QWidget* parent);
  double heightOf(const Entry& entry);
  void updateRange();
  void placeButton();
  void setUnseen(bool unseen);
  void scrollToKey(int64_t key);
  void noteScroll();
  void unmount(std::map<int64_t, Mounted>::iterator& it);

  NimbarModel& model_;
  AgentSession session_;
  int rowWidth_ = 300;
  std::vector<AgentTranscriptItem> items_;
  bool loaded_ = false;
  std::optional<std::string> pending_;
  std::optional<AgentThinkingLine> working_;

  std::vector<Entry> entries_;
  std::vector<double> tops_;
  std::map<int64_t, Kept> kept_;
  std::map<std::string, double> heightsByLook_;
  std::map<int64_t, Mounted> mounted_;
  double contentHeight_ = 0;

  std::set<int> openGroups_;
  AgentScrollState scroll_;
  bool unseen_ = false;
  bool placed_ = false;
  AgentNewMessagesButton* newMessages_;
  QPropertyAnimation* animation_ = nullptr;
};

}  // namespace nimbar

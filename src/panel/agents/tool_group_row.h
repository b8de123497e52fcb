#pragma once

#include "agents/sources/transcript_item.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace nimbar {

class NimbarModel;

// The header of a run of tool calls: the summary and a chevron, grey; the
// summary is the accessible name, the hover tip says what a press does.
class AgentToolGroupHeader : public QAbstractButton {
  Q_OBJECT
 public:
  AgentToolGroupHeader(const QString& summary, bool open, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool open() const { return open_; }
  QString tip() const { return tip_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool open_;
  QString tip_;
};

// A run of tool calls in the transcript: closed, a one-line summary of the
// commands and other tools used; open, one grey line per call under it.
// Whether it is open lives with the transcript list, which hands `toggle`.
class AgentToolGroupRow : public QWidget {
  Q_OBJECT
 public:
  AgentToolGroupRow(NimbarModel& model, std::vector<AgentTranscriptItem> tools, bool open, std::function<void()> toggle,
                    QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  AgentToolGroupHeader* header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double lineHeight() const;

  std::vector<AgentTranscriptItem> tools_;
  bool open_;
  AgentToolGroupHeader* header_;
};

}  // namespace nimbar

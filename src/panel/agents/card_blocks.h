#pragma once

#include "agents/requests/diff_preview.h"
#include "agents/requests/tool_parameters.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QRectF>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QTimer;
class QVBoxLayout;

namespace nimbar {

class NimbarModel;

// The grey "N more lines" / "Collapse" link under a long block.
class AgentMoreLines : public QAbstractButton {
  Q_OBJECT
 public:
  AgentMoreLines(int hidden, bool expanded, bool inlineCard, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A vertical scroll area as high as its content, up to `cap`.
class AgentCappedScroll : public QScrollArea {
  Q_OBJECT
 public:
  AgentCappedScroll(double cap, QWidget* content, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  double cap_;
};

// Monospaced command text: the segment red and underlined at its first
// occurrence, wrapped anywhere, cut at the tail after `maxLines` lines
// (0: no limit). Read-only and selectable with the mouse and the keyboard,
// so the command can be copied; it never scrolls (the wheel goes on to the
// card), and a cut text still copies whole.
//
// However long the command, the view holds and lays out a bounded head of
// it (more than its lines can show at any panel width; a tail beyond that is
// cut and marked like a line cut) and measures each width once until the
// font changes: a command of megabytes shows as fast as a short one.
class AgentCommandText : public QTextEdit {
  Q_OBJECT
 public:
  AgentCommandText(const std::string& text, const std::optional<std::string>& segment, const QColor& ink,
                   const QColor& prompt, bool shell, int maxLines, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines drawn at `width`, for tests.
  int drawnLines(int width) const;
  // How often the text was laid out to be measured, for tests.
  int layoutsMade() const { return layoutsMade_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  struct Laid {
    int width = 0;
    int lines = 0;
    double height = 0;
    bool cut = false;
    QRectF last;  // the last line shown
  };
  Laid laidOut(int width) const;
  Laid layOut(int width) const;
  QFont textFont() const;
  QString text_;    // the whole command, after its prompt
  qsizetype kept_;  // characters of `text_` the view holds
  int matchStart_ = -1;
  int matchLength_ = 0;
  QColor ink_, prompt_;
  int maxLines_;
  int promptLength_ = 0;
  mutable std::vector<Laid> laid_;  // the widths measured, latest last
  mutable QFont laidFont_;          // the font they were measured in
  mutable int layoutsMade_ = 0;
};

// The command of a shell request in a tinted block, 6 lines until expanded.
class AgentCommandBlock : public QWidget {
  Q_OBJECT
 public:
  AgentCommandBlock(NimbarModel& model, const std::string& text, const std::optional<std::string>& note,
                    const QColor& tint, bool shell, const std::optional<std::string>& segment, bool expanded,
                    bool inlineCard, std::function<void()> toggle, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tint_;
};

// The changed lines of an edit: a header with the file and counts, green
// and red rows, 8 until expanded.
class AgentDiffBlock : public QWidget {
  Q_OBJECT
 public:
  AgentDiffBlock(NimbarModel& model, const AgentDiffPreview& diff, const QColor& border, bool expanded,
                 bool inlineCard, std::function<void()> toggle, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  QColor border_;
};

// The command editor: plain text with undo, monospaced, no background.
class AgentCommandEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  AgentCommandEditor(const std::string& text, bool light, QWidget* parent = nullptr);
  // Replaces the text only when it differs (the caret stays otherwise).
  void setCommand(const std::string& text);
  std::string command() const;
  void setLight(bool light);
};

// The editor in its tinted frame, 15 × (lines + 1) high, at most 160.
class AgentCommandEditorFrame : public QWidget {
  Q_OBJECT
 public:
  AgentCommandEditorFrame(AgentCommandEditor* editor, QWidget* parent = nullptr);
  void setTint(const QColor& tint);
  void setEditorHeight(double height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AgentCommandEditor* editor_;
  QColor tint_;
};

// A tool's parameters, one row per key, in a block that scrolls from 169
// points. It builds at most agentToolParametersRowLimit rows sharing a
// bounded amount of text; one grey row counts the rest. Rows are made as
// they come near the block's view: a block's first screen at first, the
// next ones as it scrolls. Long Markdown
// values are laid out at the block's own width once it is known (before
// that, at the width the panel gives a card).
class AgentToolParametersBlock : public QWidget {
  Q_OBJECT
 public:
  AgentToolParametersBlock(NimbarModel& model, const std::vector<AgentToolParameter>& parameters,
                           const QColor& tint, QWidget* parent = nullptr);
  // The block's width once measured.
  std::optional<double> measuredWidth() const { return measuredWidth_; }
  // The width the values are laid out at.
  double textWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A long value, laid out once at the block's text width.
  struct LongValue {
    QVBoxLayout* box;
    QWidget* text;
    std::string key, value;
    bool markdown;
  };
  QWidget* row(const AgentToolParameter& parameter);
  void addRows();
  QWidget* longText(const LongValue& value) const;
  void layOutAgain();
  NimbarModel& model_;
  QColor tint_;
  std::optional<double> measuredWidth_;
  double laidOutWidth_ = 0;  // the text width the long values are laid out at
  QTimer* relayout_ = nullptr;
  std::vector<LongValue> longValues_;
  QVBoxLayout* rows_ = nullptr;
  std::vector<AgentToolParameter> shownRows_;  // the rows to show, the first built_ of them built
  std::size_t built_ = 0;
};

// Inline Markdown runs as HTML, links only for web addresses.
QString agentInlineHtml(const std::vector<AgentInlineRun>& runs);

}  // namespace nimbar

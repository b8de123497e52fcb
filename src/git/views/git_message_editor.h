#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <string>

namespace nimbar {

// The commit message field: plain text, 12 points, its own undo history.
// Every edit (undo and redo included) goes to `edited`; Ctrl+Return or
// Ctrl+keypad Enter runs `commit` instead of typing. A text set from
// outside replaces the content and empties the undo history; setting the
// same text again changes nothing (caret, selection and undo stay). While
// disabled it is read-only and keeps its colours.
class GitMessageEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit GitMessageEditor(QWidget* parent = nullptr);

  std::function<void(const std::string& text)> edited;
  std::function<void()> commit;

  // The bound text as the board holds it now.
  void setBoundText(const std::string& text);
  std::string currentText() const;
  void setForeground(const QColor& color);

  // True for the commit key: Return or keypad Enter with exactly Ctrl among
  // Shift, Ctrl, Alt and Meta, and no input-method text being composed.
  bool isCommitKey(const QKeyEvent* event) const;
  bool composing() const { return composing_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool replacing_ = false;
  bool composing_ = false;
};

}  // namespace nimbar

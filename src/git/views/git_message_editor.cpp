/*
 * Edits the commit message and keeps it in step with an owner through two callbacks. Typing
 * reaches the owner through textChanged and `edited`, and the owner's text comes back through
 * setBoundText, which mutes that path while it replaces the content. The commit key is claimed in
 * event() first and then acted on in keyPressEvent.
 */
#include "git/views/git_message_editor.h"

#include "git/views/git_preview_window.h"

#include "core/language.h"
#include "panel/controls/panel_font.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace nimbar {

GitMessageEditor::GitMessageEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("git-message-editor");
  setAccessibleName(LQ("提交说明", "Commit Message"));
  setPlaceholderText(LQ("提交说明（Ctrl+回车提交）", "Message (Ctrl+↵ to commit)"));
  setFrameShape(QFrame::NoFrame);
  setFont(nimbarFont(12));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTabChangesFocus(false);
  document()->setDocumentMargin(0);
  setViewportMargins(0, 0, 0, 0);
  setContentsMargins(0, 0, 0, 0);
  setBackgroundVisible(false);
  setStyleSheet("QPlainTextEdit { background: transparent; padding-left: 5px; }");
  gitConfigureScroll(this);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!replacing_ && edited) edited(currentText());
  });
}

std::string GitMessageEditor::currentText() const { return toPlainText().toStdString(); }

void GitMessageEditor::setBoundText(const std::string& text) {
  if (currentText() == text) return;
  // setPlainText emits textChanged before it returns; without the flag the owner's own text would
  // be reported back to it as an edit.
  replacing_ = true;
  setPlainText(QString::fromStdString(text));  // also empties the undo history
  document()->clearUndoRedoStacks();
  replacing_ = false;
}

void GitMessageEditor::setForeground(const QColor& color) {
  QPalette p = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(group, QPalette::Text, color);
  QColor placeholder(142, 142, 147);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    p.setColor(group, QPalette::PlaceholderText, placeholder);
  setPalette(p);
}

bool GitMessageEditor::isCommitKey(const QKeyEvent* event) const {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  // The keypad modifier is left out of the mask, so Ctrl with keypad Enter still compares equal to
  // Ctrl alone.
  const auto held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return held == Qt::ControlModifier && !composing_;
}

bool GitMessageEditor::event(QEvent* event) {
  // Take Ctrl+Return before any shortcut of the window does.
  if (event->type() == QEvent::ShortcutOverride && isCommitKey(static_cast<QKeyEvent*>(event))) {
    // Accepting the override makes Qt send the key as an ordinary key press, which keyPressEvent
    // then turns into the commit.
    event->accept();
    return true;
  }
  return QPlainTextEdit::event(event);
}

void GitMessageEditor::keyPressEvent(QKeyEvent* event) {
  if (isCommitKey(event)) {
    event->accept();
    if (commit) commit();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void GitMessageEditor::inputMethodEvent(QInputMethodEvent* event) {
  // Set before the base class handles the event; an empty preedit string means composing has ended
  // or was cancelled.
  composing_ = !event->preeditString().isEmpty();
  QPlainTextEdit::inputMethodEvent(event);
}

void GitMessageEditor::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) setReadOnly(!isEnabled());
  QPlainTextEdit::changeEvent(event);
}

}  // namespace nimbar

#pragma once

#include "git/engine/git_prompt.h"
#include "git/views/git_controls.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace nimbar {

class NimbarGitBoard;

// A small rounded button of the prompt card: prominent (filled with its
// tint, white text) or bordered (a wash of the text colour).
class GitCardButton : public QAbstractButton {
  Q_OBJECT
 public:
  GitCardButton(const QString& title, QWidget* parent = nullptr);
  void setLook(bool prominent, const QColor& tint, const QColor& text);
  bool prominent() const { return prominent_; }
  QColor tint() const { return tint_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool prominent_ = false;
  QColor tint_;
  QColor text_;
};

// The inline card of one open prompt of the board: title, detail, the
// optional field and check box, and the answer buttons. Made afresh for
// every prompt id; the field and the check box write the prompt through the
// board at every change. Escape answers cancel, Return in the field yes.
class GitPromptCard : public QWidget {
  Q_OBJECT
 public:
  GitPromptCard(std::shared_ptr<GitPrompt> prompt, NimbarGitBoard& git, GitColors colors, QWidget* parent = nullptr);

  const QUuid& promptId() const { return prompt_->id; }
  void resolve(GitFallbackChoice choice);
  QLineEdit* field() const { return field_; }
  QCheckBox* checkBox() const { return check_; }
  GitCardButton* confirmButton() const { return confirm_; }
  // Gives the field the keyboard, as a click into it would.
  void focusField();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  GitCardButton* addButton(const QString& title, GitFallbackChoice choice, bool prominent, const QColor& tint);

  std::shared_ptr<GitPrompt> prompt_;
  NimbarGitBoard& git_;
  GitColors colors_;
  QLineEdit* field_ = nullptr;
  QCheckBox* check_ = nullptr;
  GitCardButton* confirm_ = nullptr;
  bool focused_ = false;
};

}  // namespace nimbar

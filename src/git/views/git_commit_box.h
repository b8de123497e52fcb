#pragma once

#include "git/views/git_controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

class QMenu;

namespace nimbar {

class GitMessageEditor;
class NimbarGitBoard;

// The commit row's main part: a check mark and "Commit", white, taking the
// whole width left of the options chevron.
class GitCommitButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GitCommitButton(QWidget* parent = nullptr);
  void setInk(const QColor& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor ink_ = Qt::white;
};

// A one-line label cut at its end; the whole text stays its accessible
// name and its tip.
class GitNoteLabel : public QLabel {
  Q_OBJECT
 public:
  explicit GitNoteLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QString fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void cut();
  QString full_;
};

// The block where the message is written, generated and committed: the
// message row (editor and AI button), the blue commit row (commit button,
// options menu) and the note line with the recovery button. Reads the
// board at every refresh() and calls its operations.
class GitCommitBox : public QWidget {
  Q_OBJECT
 public:
  GitCommitBox(NimbarGitBoard& git, QWidget* parent = nullptr);
  void refresh(const GitColors& colors);

  GitMessageEditor* editor() const { return editor_; }
  GitSymbolButton* aiButton() const { return ai_; }
  GitCommitButton* commitButton() const { return commit_; }
  QWidget* messageRow() const { return messageRow_; }
  QWidget* commitRow() const { return commitRow_; }
  GitNoteLabel* noteLabel() const { return note_; }
  QAbstractButton* recoveryButton() const { return recovery_; }
  // The options menu as it would open now (the caller owns it).
  QMenu* optionsMenu(QWidget* parent);

 private:
  void buildMessageRow();
  void buildCommitRow();
  void buildNoteRow();

  NimbarGitBoard& git_;
  GitColors colors_;
  QWidget* messageRow_ = nullptr;
  GitMessageEditor* editor_ = nullptr;
  GitSymbolButton* ai_ = nullptr;
  QWidget* commitRow_ = nullptr;
  GitCommitButton* commit_ = nullptr;
  GitSymbolButton* options_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* noteRow_ = nullptr;
  GitNoteLabel* note_ = nullptr;
  QAbstractButton* recovery_ = nullptr;
};

}  // namespace nimbar

#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace nimbar {

class JournalPlainButton;
class NimbarModel;
struct NimbarTask;

// The task of the focus round running now (a focus timer on a task of the
// snapshot); none outside such a round.
const NimbarTask* nimbarCaptureRoundTask(const NimbarModel& model);

// The focus tab's one-line capture field: a marker ("+" or, during a task
// round, the "this task" / "Idea" switch), the text field bound to the
// model's capture text (Return sends "capture", with the round's task when
// the switch says so), and Undo after an acknowledged action that returned
// an entity.
class NimbarCaptureField : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarCaptureField(NimbarModel& model, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void submit();

  NimbarModel& model_;
  QLabel* plus_ = nullptr;
  JournalPlainButton* marker_ = nullptr;
  QLineEdit* field_ = nullptr;
  JournalPlainButton* undo_ = nullptr;
};

}  // namespace nimbar

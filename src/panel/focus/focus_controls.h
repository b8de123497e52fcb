#pragma once

#include "model/field.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <string>

namespace nimbar {

class NimbarModel;

// The gray of secondary text.
QColor focusGray();

// A one-line (or wrapping) label that shows its text as plain text, never
// as markup.
QLabel* focusLabel(const QString& text, double pt, QFont::Weight weight, const QColor& color,
                   QWidget* parent = nullptr);

// A plain text button: no frame or fill, the label in the given font and
// colour; the label is the accessible name.
class FocusTextButton : public QAbstractButton {
  Q_OBJECT
 public:
  FocusTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// A plain button whose whole row responds: its label is the widgets laid
// out inside it (they let the clicks through).
class FocusRowButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit FocusRowButton(const QString& name, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
};

// A filled square (the task's colour swatch) or a row of them (the round
// marks).
class FocusSquares : public QWidget {
  Q_OBJECT
 public:
  FocusSquares(int count, double size, double gap, const QColor& color, QWidget* parent = nullptr);
  int count() const { return count_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_;
  double size_;
  double gap_;
  QColor color_;
};

// The round's progress: 30 segments sharing the width, the first `lit` in
// the accent colour.
class FocusSegments : public QWidget {
  Q_OBJECT
 public:
  explicit FocusSegments(QWidget* parent = nullptr);
  void set(int lit, const QColor& accent, bool light);
  int lit() const { return lit_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int lit_ = 0;
  QColor accent_;
  bool light_ = false;
};

// A text field bound both ways to a text field of the model: typing writes
// the model, and a change of the model's text (an acknowledgement clearing
// it) shows in the field without disturbing a caret whose text is equal.
// Return calls `submit`.
class FocusBoundField : public QLineEdit {
  Q_OBJECT
 public:
  FocusBoundField(NimbarModel& model, Field<std::string>& field, const char* name, const QString& placeholder,
                  std::function<void()> submit, QWidget* parent = nullptr);

 private:
  Field<std::string>& field_;
  std::string name_;
};

}  // namespace nimbar

#pragma once

#include "model/scheduler.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <map>
#include <string>

namespace nimbar {

class NimbarModel;

// The persona accents, read afresh from the colours in use: "thalen"
// orange, "psych" cyan, "friend" green; other keys have none.
std::map<std::string, QColor> catPersonaColors();

// The cat tab's grey cat at a moment: its eyes and ear at `t` seconds since
// 1970, asleep while `resting`; still (eyes open unless resting) when not
// animated.
QStringList catPanelCatFrame(double t, bool animate, bool resting);

// The grey cat of the cat tab: 70 points square in a 74 x 70 frame,
// blinking, winking and twitching an ear on the model's clock, asleep
// during breaks; redrawn every 0.15 s, or every 60 s when still, on a timer
// of the model's scheduler.
class CatPanelCat : public QWidget {
  Q_OBJECT
 public:
  explicit CatPanelCat(NimbarModel& model, QWidget* parent = nullptr);
  void refresh();
  int paints() const { return paints_; }
  const QStringList& rows() const { return rows_; }
  double interval() const { return interval_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  QStringList rows_;
  double interval_ = 0;  // seconds
  NimbarDeadline next_;
  int paints_ = 0;
};

// A flat button of the panel: a one-line label in a given font and colour,
// named by its text.
class CatPlainButton : public QAbstractButton {
  Q_OBJECT
 public:
  CatPlainButton(const QString& text, QFont font, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font_;
  QColor color_ = QColor(142, 142, 147);
};

// The speech bubble: the typed part of the cat's line and its mark ("▍"
// while typing, "▾" once whole). It is as high as the whole line needs, so
// typing never moves the layout; a click shows the whole line. Its
// accessible name is the whole line, its description the shown text.
class CatBubble : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CatBubble(NimbarModel& model, QWidget* parent = nullptr);
  // The text shown now, with its mark.
  QString shown() const;
  void refresh();
  int paints() const { return paints_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF textRect(double width) const;
  NimbarModel& model_;
  CatPlainButton* another_;
  int paints_ = 0;
};

// The persona button: the persona's accent square, its name and a chevron,
// on the surface colour. Named by the persona.
class CatPersonaButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CatPersonaButton(NimbarModel& model, QWidget* parent = nullptr);
  void refresh();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
};

// One persona of the picker: accent, name, description and a check mark on
// the chosen one. A checkable button named by the persona's name.
class CatPersonaRow : public QAbstractButton {
  Q_OBJECT
 public:
  CatPersonaRow(NimbarModel& model, std::string key, QWidget* parent = nullptr);
  const std::string& key() const { return key_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  std::string key_;
};

// The persona picker: a pop-up under its button listing the three
// personas. Picking one stores it, asks for a new line and closes; a click
// elsewhere closes it too. Either way the model's picker flag is cleared.
class CatPersonaPicker : public QWidget {
  Q_OBJECT
 public:
  CatPersonaPicker(NimbarModel& model, QWidget* parent = nullptr);
  void refresh();
  CatPersonaRow* row(const std::string& key) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  NimbarModel& model_;
  std::vector<CatPersonaRow*> rows_;
};

}  // namespace nimbar

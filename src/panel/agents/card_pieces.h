#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

class QKeyEvent;
class QTimer;

class QAbstractScrollArea;

namespace nimbar {

class NimbarModel;

// Colours every card reads from the model's appearance.
QColor agentCardInk(const NimbarModel& model);       // black on light, white on dark
QColor agentCardGrey();                               // the system grey
QColor agentWithAlpha(QColor color, double alpha);

// A block inside a card: the tint at 5% under a rounded rectangle with a
// 0.5-point border of the tint at 16%.
void agentPaintCardBlock(QPainter& painter, const QRectF& rect, const QColor& tint);

// The cards' own icons, drawn with QPainter in `color`, centred in `frame`
// at `pt` points: "exclamationmark.octagon.fill",
// "exclamationmark.triangle.fill", "pencil", "arrow.uturn.backward",
// "text.bubble", "bubble.left.and.bubble.right.fill",
// "list.bullet.rectangle.fill", "chevron.right", "chevron.down",
// "chevron.left", "circle", "circle.dashed", "circle.dotted", "checkmark",
// "checkmark.circle.fill", "paperplane.fill",
// "arrow.up.right". Unknown names draw nothing.
void agentPaintCardIcon(QPainter& painter, const std::string& name, const QRectF& frame, double pt,
                        const QColor& color);

enum class AgentActionTone { neutral, primary, accent, danger };

// A card's answer button: fills the width its row gives it, 26 high, the
// tone's colours, 40% opacity when disabled; the key hint shows while the
// model shows shortcut labels. The title is the accessible name, the key
// the description.
class AgentActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentActionButton(NimbarModel& model, AgentActionTone tone, QWidget* parent = nullptr);
  void setTone(AgentActionTone tone);
  void setKeyHint(const QString& key);
  // A card icon beside the title (before it, or after it when trailing),
  // `gap` points apart.
  void setIcon(const std::string& name, bool trailing = false, double gap = 6);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  AgentActionTone tone_;
  QString key_;
  std::string icon_;
  bool iconTrailing_ = false;
  double iconGap_ = 6;
};

// A small grey link: an icon and a title.
class AgentCardLink : public QAbstractButton {
  Q_OBJECT
 public:
  AgentCardLink(const std::string& icon, const QString& title, QWidget* parent = nullptr);
  void setLink(const std::string& icon, const QString& title);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string icon_;
};

// The wait pill ("Waiting 0:42"), grey, orange from 1 minute, red from 5.
// Ticks every second while visible, on the model's clock.
class AgentWaitClock : public QWidget {
  Q_OBJECT
 public:
  AgentWaitClock(NimbarModel& model, std::chrono::system_clock::time_point since, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  NimbarModel& model_;
  std::chrono::system_clock::time_point since_;
  QTimer* timer_;
  QSize shownSize_;  // the size its card last laid it out for
};

// The icon and the (up to two lines of) text that say what is asked.
class AgentRequestLabel : public QWidget {
  Q_OBJECT
 public:
  AgentRequestLabel(QWidget* parent = nullptr);
  void setContent(const std::string& icon, const QString& text, const QColor& color, bool mono);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QString text() const { return text_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF textRect(double width) const;
  std::string icon_;
  QString text_;
  QColor color_;
  bool mono_ = false;
};

// A one-line field of a card (note, free text, feedback), 30 high on the
// ink at 6% with a thin border; the placeholder is its accessible name.
class AgentCardField : public QLineEdit {
  Q_OBJECT
 public:
  AgentCardField(NimbarModel& model, const QString& placeholder, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
};

// An option of a question card: Tab reaches it (a click leaves the
// keyboard where it was), it draws the focus ring while it has the
// keyboard, and Space or Return chooses it as a click does.
class AgentChoiceButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AgentChoiceButton(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Tab walks `widgets` in this order (absent ones are left out).
void agentTabChain(const std::vector<QWidget*>& widgets);

// The numbered box at the left of an option (`box` is 18 points square):
// the tint, at 70% until chosen; a check mark when chosen, else the
// 1-based index (nothing for an unchosen multi-select box); a white border
// when chosen.
void agentPaintQuestionBox(QPainter& painter, const QRectF& box, int index, bool chosen, bool multi,
                           const QColor& tint);

// A row of buttons sharing the width, 6 apart, 2 points of padding above.
QWidget* agentButtonRow(const std::initializer_list<QWidget*>& buttons, QWidget* parent);

// Calls the model's size-change callback when it is set.
void agentCardSizeChanged(const NimbarModel& model);

// A thin scroll bar without arrows, in the panel's ink, for the card's
// scrolling blocks.
void agentThinScrollBars(QAbstractScrollArea* area, bool light);

}  // namespace nimbar

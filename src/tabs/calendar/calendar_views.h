#pragma once

#include "panel/view_slots.h"

#include "core/snapshot.h"
#include "model/panel_records.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <string>

namespace nimbar {

class NimbarModel;

// The colour of an entry's title: its colour blended 30 % towards black
// (light) or white (dark); the theme's blue when the colour does not read.
QColor nimbarAgendaTint(const std::string& color, bool light);
// An entry's own colour, or the theme's blue.
QColor nimbarAgendaColor(const std::string& color);
// The time text of an entry: "全天" / "All day", else its start "HH:MM".
std::string nimbarAgendaTimeText(const NimbarAgendaItem& item);

// One agenda entry: a colour bar, the title, the time; a click runs
// `action`. Past entries are dimmed, the current one highlighted.
class NimbarAgendaRow : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarAgendaRow(const NimbarAgendaItem& item, bool light, bool past, bool current, std::function<void()> action,
                  QWidget* parent = nullptr);
  const NimbarAgendaItem& item() const { return item_; }
  bool past() const { return past_; }
  bool current() const { return current_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  NimbarAgendaItem item_;
  bool light_;
  bool past_;
  bool current_;
  bool hovering_ = false;
};

// The event peek's row under the collapsed bar: a dot, the title, "Starting
// now" or "in N min", and the start time. `nowMinute` tells the minute of
// the day (the model's clock).
class NimbarEventPeekRow : public QWidget {
  Q_OBJECT
 public:
  NimbarEventPeekRow(const NimbarEventPeek& peek, bool light, std::function<double()> nowMinute,
                     QWidget* parent = nullptr);
  // The status text at the current minute.
  QString statusText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarEventPeek peek_;
  bool light_;
  std::function<double()> nowMinute_;
};

// The calendar tab: today under a large day number on the left (at most five
// rows), the next days on the right (at most seven rows with headings).
class NimbarCalendarPanel : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarCalendarPanel(NimbarModel& model, QWidget* parent = nullptr);
  void rebuild();

 private:
  NimbarModel& model_;
};

// Fills the calendar tab's view and the event peek's row.
void nimbarUseCalendarViews(NimbarViewSlots& views);

}  // namespace nimbar

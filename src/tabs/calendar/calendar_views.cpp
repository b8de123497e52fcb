/*
 * Draws the calendar tab and the event peek's row from the model's agenda, and registers both as
 * view factories. The panel listens for snapshot and preference changes and then rebuilds its two
 * columns from nothing, so its rows hold copies of their entries and are never updated in place.
 * Rows paint themselves: each measures its fixed texts first and gives the title what is left. The
 * peek row asks the model's clock for the minute whenever it needs its status text.
 */
#include "tabs/calendar/calendar_views.h"

#include "agents/usage/usage_texts.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/calendar_rules.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/nimbar_install.h"
#include "model/tabs.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

constexpr int kTodayRows = 5;
constexpr int kLaterRows = 7;
const QColor kGrey(128, 128, 128);

QLabel* label(const QString& text, const QFont& font, const QColor& colour) {
  auto* l = new QLabel(text);
  l->setFont(font);
  // HexArgb keeps the alpha in the style sheet colour; the plain name() would drop it.
  l->setStyleSheet(QString("color: %1;").arg(colour.name(QColor::HexArgb)));
  return l;
}

QColor blend(const QColor& c, const QColor& toward, double fraction) {
  return QColor::fromRgbF(float(c.redF() + (toward.redF() - c.redF()) * fraction),
                          float(c.greenF() + (toward.greenF() - c.greenF()) * fraction),
                          float(c.blueF() + (toward.blueF() - c.blueF()) * fraction));
}

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

QColor nimbarAgendaColor(const std::string& color) { return nimbarHexColor(color).value_or(nimbarColors().blue); }

QColor nimbarAgendaTint(const std::string& color, bool light) {
  const auto c = nimbarHexColor(color);
  // An unreadable colour returns the theme's blue as it is, without the blend.
  if (!c) return nimbarColors().blue;
  return blend(c->toRgb(), light ? QColor(Qt::black) : QColor(Qt::white), 0.3);
}

std::string nimbarAgendaTimeText(const NimbarAgendaItem& item) {
  return item.allDay ? L("全天", "All day") : nimbarClockText(item.startMin);
}

NimbarAgendaRow::NimbarAgendaRow(const NimbarAgendaItem& item, bool light, bool past, bool current,
                                 std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), item_(item), light_(light), past_(past), current_(current) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(24);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QString::fromStdString(item.title + " " + nimbarAgendaTimeText(item)));
  nimbarTip(this, QString::fromStdString(item.title));
  // The lambda keeps its own copy of `action`, so the caller's may go away; an empty one makes the
  // click do nothing.
  connect(this, &QAbstractButton::clicked, this, [action] {
    if (action) action();
  });
}

QSize NimbarAgendaRow::sizeHint() const { return {160, 24}; }

void NimbarAgendaRow::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void NimbarAgendaRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void NimbarAgendaRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The opacity applies to everything painted after it, so a past entry's bar, title and time fade
  // along with its background.
  p.setOpacity(past_ ? 0.45 : 1);
  const QColor colour = nimbarAgendaColor(item_.color);
  p.setPen(Qt::NoPen);
  // Current is tested before hovering, so pointing at the current entry does not change its
  // background.
  p.setBrush(withAlpha(colour, current_ ? 0.3 : hovering_ ? 0.24 : 0.15));
  p.drawRoundedRect(QRectF(rect()), 7, 7);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(8, (height() - 12) / 2.0, 3, 12), 1.5, 1.5);
  const QFont timeFont = nimbarFont(11, QFont::Normal, NimbarFontDesign::Monospaced);
  const QString time = QString::fromStdString(nimbarAgendaTimeText(item_));
  const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
  const double titleLeft = 8 + 3 + 7;
  // The title ends 6 before the time, which ends 8 before the edge. In a row 160 wide with a time
  // 35 wide, the title runs from 18 to 111 and has 93 to fill; in a very narrow row the room is
  // held at 0.
  const double titleRight = width() - 8 - timeWidth - 6;
  const QFont titleFont = nimbarFont(12, QFont::Medium);
  p.setFont(titleFont);
  p.setPen(nimbarAgendaTint(item_.color, light_));
  const QString title = QFontMetricsF(titleFont).elidedText(QString::fromStdString(item_.title), Qt::ElideRight,
                                                            std::max(0.0, titleRight - titleLeft));
  p.drawText(QRectF(titleLeft, 0, std::max(0.0, titleRight - titleLeft), height()), Qt::AlignLeft | Qt::AlignVCenter,
             title);
  p.setFont(timeFont);
  p.setPen(kGrey);
  p.drawText(QRectF(width() - 8 - timeWidth, 0, timeWidth, height()), Qt::AlignRight | Qt::AlignVCenter, time);
}

NimbarEventPeekRow::NimbarEventPeekRow(const NimbarEventPeek& peek, bool light, std::function<double()> nowMinute,
                                       QWidget* parent)
    : QWidget(parent), peek_(peek), light_(light), nowMinute_(std::move(nowMinute)) {
  setObjectName("event-peek");
  setFixedHeight(28);
  // statusText() reads peek_ and nowMinute_, so both must be set before this call; the
  // initialisers have done that.
  setAccessibleName(QString::fromStdString(peek.title) + ", " + statusText() + ", " +
                    QString::fromStdString(nimbarClockText(peek.startMin)));
}

QString NimbarEventPeekRow::statusText() const {
  if (peek_.starting) return LQ("现在开始", "Starting now");
  const double now = nowMinute_ ? nowMinute_() : 0;
  // Rounds up, so a start at minute 600 seen at 597.2 reads 3 minutes. The lower bound of 1 keeps
  // a start that is due or just passed from showing 0 or a negative number.
  const int n = std::max(1, int(std::ceil(peek_.startMin - now)));
  return LQ(std::to_string(n) + " 分钟后", "in " + std::to_string(n) + " min");
}

QSize NimbarEventPeekRow::sizeHint() const { return {240, 28}; }

void NimbarEventPeekRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double mid = height() / 2.0;
  double x = 16;
  p.setPen(Qt::NoPen);
  p.setBrush(nimbarAgendaColor(peek_.color));
  p.drawEllipse(QRectF(x, mid - 3, 6, 6));
  x += 6 + 7;
  const QFont clockFont = nimbarFont(11, QFont::Medium, NimbarFontDesign::Monospaced);
  const QString clock = QString::fromStdString(nimbarClockText(peek_.startMin));
  const double clockWidth = QFontMetricsF(clockFont).horizontalAdvance(clock);
  const QFont statusFont = nimbarFont(11.5);
  const QString status = statusText();
  const double statusWidth = QFontMetricsF(statusFont).horizontalAdvance(status);
  const double right = width() - 16;
  // Clock, status and gaps are taken off first, so only the title is shortened. At width 240 with
  // a clock of 35 and a status of 50, the title gets 224 - 35 - 6 - 50 - 7 - 29 = 97.
  const double titleRoom = std::max(0.0, right - clockWidth - 6 - statusWidth - 7 - x);
  const QFont titleFont = nimbarFont(12, QFont::DemiBold);
  const QString title = QFontMetricsF(titleFont).elidedText(QString::fromStdString(peek_.title), Qt::ElideRight, titleRoom);
  // Measured again after eliding, because the status follows directly behind the title as drawn,
  // not at the end of its room.
  const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
  p.setFont(titleFont);
  p.setPen(nimbarForeground(nimbarColors(), light_));
  p.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
  x += titleWidth + 7;
  p.setFont(statusFont);
  p.setPen(kGrey);
  p.drawText(QRectF(x, 0, statusWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, status);
  p.setFont(clockFont);
  p.setPen(peek_.starting ? nimbarAgendaTint(peek_.color, light_) : kGrey);
  p.drawText(QRectF(right - clockWidth, 0, clockWidth, height()), Qt::AlignRight | Qt::AlignVCenter, clock);
}

NimbarCalendarPanel::NimbarCalendarPanel(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("calendar-tab");
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(18);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // Wrapped in a string_view so that == compares the text; on plain char pointers it would
    // compare addresses.
    const std::string_view name(field);
    if (name == "snapshot" || name == "pref") rebuild();
  });
  rebuild();
}

void NimbarCalendarPanel::rebuild() {
  // The cast relies on the constructor having installed a QHBoxLayout before the first rebuild.
  auto* columns = static_cast<QHBoxLayout*>(layout());
  while (QLayoutItem* item = columns->takeAt(0)) {
    // A layout item does not own its widget, so both are deleted. Deleting a column's widget takes
    // its labels and rows with it.
    delete item->widget();
    delete item;
  }
  // The clock is read once, so the date, the minute and the day number all belong to the same
  // moment, even around midnight.
  const double nowMs = model_.scheduler().nowMs();
  const std::string today = nimbarDateKey(nowMs / 1000);
  const double minute = nimbarMinuteOfDay(nowMs);
  const auto agenda = model_.snapshot->agenda.value_or(std::vector<NimbarAgendaItem>{});
  const bool light = model_.pref->light;
  auto row = [&](const NimbarAgendaItem& item, bool past, bool current) {
    // The click handler copies the entry, since the agenda it comes from is local to this rebuild
    // while the row lives on.
    return new NimbarAgendaRow(item, light, past, current, [this, item] { model_.openAgendaItem(item); });
  };

  auto* left = new QWidget;
  auto* leftStack = new QVBoxLayout(left);
  leftStack->setContentsMargins(0, 0, 0, 0);
  leftStack->setSpacing(6);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  const int day = QDateTime::fromMSecsSinceEpoch(qint64(nowMs)).date().day();
  heading->addWidget(label(QString::number(day), nimbarFont(34, QFont::DemiBold), nimbarForeground(nimbarColors(), light)));
  auto* dayText = new QVBoxLayout;
  dayText->setSpacing(1);
  // Equal stretches above and below centre the weekday and date beside the taller day number.
  dayText->addStretch(1);
  dayText->addWidget(label(QString::fromStdString(nimbarWeekdayName(today)), nimbarFont(12.5, QFont::DemiBold),
                           nimbarColors().red));
  dayText->addWidget(label(QString::fromStdString(today), nimbarFont(10.5, QFont::Normal, NimbarFontDesign::Monospaced), kGrey));
  dayText->addStretch(1);
  heading->addLayout(dayText);
  heading->addStretch(1);
  leftStack->addLayout(heading);
  leftStack->addSpacing(2);
  std::vector<NimbarAgendaItem> todays;
  for (const auto& item : agenda)
    if (item.date == today) todays.push_back(item);
  if (todays.empty()) {
    auto* none = label(LQ("今天没有日程", "Nothing on today"), nimbarFont(11.5), kGrey);
    none->setFixedHeight(24);
    leftStack->addWidget(none);
  }
  for (size_t i = 0; i < todays.size() && i < size_t(kTodayRows); ++i) {
    const auto& item = todays[i];
    // The end minute is exclusive: an entry from 540 to 600 is current at 599 and past at 600.
    // All-day entries are neither, whatever the time.
    leftStack->addWidget(row(item, !item.allDay && item.endMin <= minute,
                             !item.allDay && item.startMin <= minute && minute < item.endMin));
  }
  if (todays.size() > size_t(kTodayRows)) {
    // Counts what the loop above left out: 8 entries today show 5 rows and "3 more".
    const int more = int(todays.size()) - kTodayRows;
    leftStack->addWidget(label(LQ("还有 " + std::to_string(more) + " 项", std::to_string(more) + " more"), nimbarFont(11), kGrey));
  }
  leftStack->addStretch(1);

  auto* right = new QWidget;
  auto* rightStack = new QVBoxLayout(right);
  rightStack->setContentsMargins(0, 0, 0, 0);
  rightStack->setSpacing(6);
  // The row limit is applied inside nimbarAgendaLater; `hidden` feeds the "more" line at the
  // bottom of the column.
  const auto later = nimbarAgendaLater(agenda, today, kLaterRows);
  if (later.days.empty()) {
    rightStack->addSpacing(12);
    rightStack->addWidget(label(LQ("之后 6 天没有日程", "Nothing in the next 6 days"), nimbarFont(11.5), kGrey));
  }
  for (const auto& [date, items] : later.days) {
    auto* head = label(QString::fromStdString(nimbarAgendaDayLabel(date, today)), nimbarFont(11, QFont::Medium), kGrey);
    head->setFixedHeight(18);
    head->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    rightStack->addWidget(head);
    // Entries of later days are never dimmed or highlighted, so both flags are false.
    for (const auto& item : items) rightStack->addWidget(row(item, false, false));
  }
  if (later.hidden >= 1)
    rightStack->addWidget(label(LQ("还有 " + std::to_string(later.hidden) + " 项", std::to_string(later.hidden) + " more"),
                                nimbarFont(11), kGrey));
  rightStack->addStretch(1);

  // Equal stretch factors share the width evenly between the columns.
  columns->addWidget(left, 1);
  columns->addWidget(right, 1);
}

void nimbarUseCalendarViews(NimbarViewSlots& views) {
  views.tabs[nimbarCalendarTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new NimbarCalendarPanel(model, parent); };
  views.eventPeek = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    // The clock callback outlives this call, so it captures a pointer to the model, which must
    // live as long as the row.
    NimbarModel* m = &model;
    // The peek is dereferenced without a check, so the model must hold one when this factory runs.
    // The row gets the light setting as a plain value and does not follow later changes to it.
    return new NimbarEventPeekRow(**model.eventPeek, model.pref->light,
                                  [m] { return nimbarMinuteOfDay(m->scheduler().nowMs()); }, parent);
  };
}

}  // namespace nimbar

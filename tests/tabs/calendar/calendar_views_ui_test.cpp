// The calendar tab, its agenda rows and the event peek's row over a model;
// PNGs under <build>/renders/calendar/ for a person to look at.
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/calendar_rules.h"
#include "model_host.h"
#include "tabs/calendar/calendar_views.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using nlohmann::json;
using test::ModelHost;

// Checks the calendar panel, its agenda rows and the event peek's row by feeding data in and
// reading back names, labels and sent actions. The fixture pins a fake clock to a fixed local
// time, so which entries count as past, current or upcoming does not depend on the day the tests
// run. The agenda enters through a snapshot the model receives, and a click comes out as an action
// recorded by the host. Interface language is a process-wide switch, so the tests set it before
// building widgets. Pictures are saved but not compared.
QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/calendar";
  QDir().mkpath(dir);
  return dir;
}

// Pending events run first, so queued changes reach the picture. DrawChildren alone leaves out the
// widget's own window background, so the white or black fill is what shows behind the content. The
// widget needs its size beforehand, because the image copies it.
void render(QWidget& w, const QString& name, bool light) {
  QCoreApplication::processEvents();
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(light ? QColor(Qt::white) : QColor(Qt::black));
  QPainter p(&image);
  w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  image.save(renders() + "/" + name + ".png");
}

// Times are minutes after local midnight: 540 is 09:00 and 1440 is the end of the day.
json entry(const std::string& id, const std::string& date, double start, double end, bool allDay = false,
           const std::string& color = "#34c759") {
  return {{"id", id}, {"title", "Entry " + id}, {"date", date}, {"startMin", start}, {"endMin", end},
          {"allDay", allDay}, {"color", color}};
}

struct CalendarViews : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  void SetUp() override {
    // 2026-03-07 (a Saturday) 10:30 on the local clock.
    const double at = double(QDateTime(QDate(2026, 3, 7), QTime(10, 30)).toMSecsSinceEpoch());
    // nowMs() is in milliseconds and advance() takes seconds, hence the division. This has to come
    // before make(), so the model starts at the pinned time.
    host.clock.advance((at - host.clock.nowMs()) / 1000);
    model = &host.make();
  }
  // The tests index into this list, so they rely on the rows being found in the order the panel
  // shows them.
  std::vector<NimbarAgendaRow*> rows(QWidget& panel) {
    auto found = panel.findChildren<NimbarAgendaRow*>();
    return {found.begin(), found.end()};
  }
  // Hidden labels are included too: a match proves that the text exists in the panel, not that it
  // is visible.
  QStringList texts(QWidget& panel) {
    QStringList out;
    for (auto* label : panel.findChildren<QLabel*>()) out << label->text();
    return out;
  }
};

TEST_F(CalendarViews, TodayLaterPastCurrentAndClicks) {
  setNimbarEnglish(true);
  const std::string today = "2026-03-07";
  // The clock stands at minute 630. "ended" stops exactly then and counts as past, while "now"
  // starts exactly then and counts as current. Today has six entries, one more than the panel
  // lists, which gives the "1 more" label. The "bad" colour is deliberately not a hex value.
  json agenda = json::array({entry("past", today, 540, 600), entry("ended", today, 600, 630),
                             entry("now", today, 630, 660), entry("day", today, 0, 1440, true, "bad"),
                             entry("later", today, 900, 960), entry("sixth", today, 1000, 1010),
                             entry("t1", "2026-03-08", 600, 630), entry("w1", "2026-03-11", 600, 630)});
  model->receive(ModelHost::snapshotJson({{"agenda", agenda}}));
  NimbarCalendarPanel panel(*model);
  panel.resize(520, 260);
  panel.show();
  render(panel, "calendar-full-en", false);
  const auto shown = rows(panel);
  ASSERT_EQ(shown.size(), 7u);  // five of today, then one each later day
  EXPECT_TRUE(shown[0]->past());
  EXPECT_TRUE(shown[1]->past());
  EXPECT_TRUE(shown[2]->current());
  EXPECT_FALSE(shown[3]->past() || shown[3]->current());
  EXPECT_EQ(shown[3]->accessibleName(), "Entry day All day");
  EXPECT_EQ(shown[2]->accessibleName(), "Entry now 10:30");
  const QStringList labels = texts(panel);
  EXPECT_TRUE(labels.contains("1 more"));
  EXPECT_TRUE(labels.contains("Sat"));
  EXPECT_TRUE(labels.contains("Tomorrow 2026-03-08"));
  EXPECT_TRUE(labels.contains("Wed 2026-03-11"));

  model->open = true;
  // Row 5 is the first after today's five, so it is "t1" of tomorrow. The click must both close
  // the open panel and send the event.
  shown[5]->click();
  EXPECT_FALSE(*model->open);
  EXPECT_EQ(host.lastSent()["action"], "open-event");
  EXPECT_EQ(host.lastSent()["event"]["id"], "t1");

  setNimbarEnglish(false);
  model->pref = *model->pref;  // the language changed: redraw
  panel.rebuild();
  render(panel, "calendar-full-zh", true);
  EXPECT_TRUE(texts(panel).contains("还有 1 项"));
  EXPECT_TRUE(texts(panel).contains("明天 2026-03-08"));
  setNimbarEnglish(true);
}

TEST_F(CalendarViews, EmptyCalendarSaysSo) {
  setNimbarEnglish(true);
  model->receive(ModelHost::snapshotJson());
  NimbarCalendarPanel panel(*model);
  panel.resize(520, 160);
  render(panel, "calendar-empty-en", false);
  EXPECT_TRUE(texts(panel).contains("Nothing on today"));
  EXPECT_TRUE(texts(panel).contains("Nothing in the next 6 days"));
  EXPECT_TRUE(rows(panel).empty());
}

TEST_F(CalendarViews, PeekRowCountsMinutesAndSaysStartingNow) {
  for (bool english : {true, false}) {
    setNimbarEnglish(english);
    double minute = 590.5;
    // The row takes the minute from a callback, here by reference, so changing the variable below
    // is enough for the next statusText() to differ.
    NimbarEventPeekRow soon({"a", "Design review", 600, "#ff9500", false}, false, [&] { return minute; });
    soon.resize(360, 28);
    EXPECT_EQ(soon.statusText(), english ? "in 10 min" : "10 分钟后");
    render(soon, QString("peek-soon-%1").arg(english ? "en" : "zh"), false);
    // A started minute counts as a whole one: 9.5 minutes left read as 10, and 0.01 left still
    // reads as 1 rather than 0.
    minute = 599.99;
    EXPECT_EQ(soon.statusText(), english ? "in 1 min" : "1 分钟后");
    NimbarEventPeekRow now({"a", "Design review", 600, "#ff9500", true}, true, [] { return 600.0; });
    now.resize(360, 28);
    EXPECT_EQ(now.statusText(), english ? "Starting now" : "现在开始");
    EXPECT_EQ(now.accessibleName(), english ? "Design review, Starting now, 10:00" : "Design review, 现在开始, 10:00");
    render(now, QString("peek-now-%1").arg(english ? "en" : "zh"), true);
  }
  setNimbarEnglish(true);
  EXPECT_EQ(nimbarAgendaTint("bad", true), nimbarColors().blue);
  // White does not stay white here: it is darkened to a 70% gray, while the unreadable value above
  // falls back to the palette's blue.
  EXPECT_EQ(nimbarAgendaTint("#ffffff", true), QColor::fromRgbF(0.7f, 0.7f, 0.7f));
}

}  // namespace
}  // namespace nimbar

// Offscreen renders of the usage views, checked at probe pixels; the PNGs go
// to <build>/renders/usage/.
#include "agents/list/agent_brand.h"
#include "agents/usage/quota_meter.h"
#include "agents/usage/status_line.h"
#include "core/gui/colors.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/usage/quota_views.h"
#include "panel/usage/status_line_offer.h"
#include "temp_home.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

// A model with its home in a temporary directory and its clock on a manual scheduler, so quota
// ages and reset times can be given relative to now(). The scheduler is declared before the model,
// which is built with its address. English is set here because the tests compare spoken names and
// button texts.
struct Views {
  test::TempHome home;
  ManualScheduler scheduler{1'797'200'000'000.0};
  NimbarModel model{nullptr, {}, &scheduler};

  Views() {
    setNimbarEnglish(true);
    model.agentUsageLinks.home = home.path();
  }
  AgentDate now() const { return model.usageNow(); }
};

// Paints the widget at four times its size, so probe points can fall between whole widget
// coordinates. The event passes let pending layout and updates finish first. DrawChildren without
// the window background leaves the given fill visible wherever the widget paints nothing, which
// lets a test tell a filled surface from a bare one. The widget needs its size before this call.
QImage render(QWidget& widget, const std::string& name, QColor background = QColor(0x1C, 0x1C, 0x1E)) {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  QImage image(widget.size() * 4, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(4);
  image.fill(background);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  QDir().mkpath(QString(NIMBAR_BINARY_DIR) + "/renders/usage");
  image.save(QString(NIMBAR_BINARY_DIR) + "/renders/usage/" + QString::fromStdString(name) + ".png");
  return image;
}

// The colour at a point in widget coordinates (the image is 4x).
QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x * 4), int(y * 4)); }

// Adds up the differences of the three channels and ignores alpha. The limit itself is excluded:
// 10 + 10 + 9 is near at 30, 10 + 10 + 10 is not.
bool near(const QColor& a, const QColor& b, int tolerance = 30) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < tolerance;
}

// Scans the enlarged image pixel by pixel with a tighter tolerance than near's default, for text
// and shapes whose exact place is not fixed.
bool hasColour(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (near(image.pixelColor(x, y), colour, 20)) return true;
  return false;
}

}  // namespace

TEST(QuotaViewsUi, MeterBatteriesShowWhatIsLeft) {
  Views v;
  // The weekly window is given first on purpose: the name and the batteries must still put the
  // five-hour one first. The numbers are the used share, so 85 shows as 15% left.
  v.model.receiveClaudeQuota({"claude", {{"seven_day", 30, v.now() + 86400 * 3}, {"five_hour", 85, v.now() + 3600}},
                              v.now()});
  AgentQuotaMeters meters(v.model);
  meters.resize(meters.sizeHint());
  ASSERT_EQ(meters.meters().size(), 1u);
  AgentQuotaMeter* meter = meters.meters()[0];
  EXPECT_EQ(meter->objectName(), "nimbar-quota-claude");
  EXPECT_EQ(meter->accessibleName().toStdString(),
            "Claude Code: 5h 15% left，resets in 1h 0m; week 70% left，resets in 3d");
  // 4 margin + the logo + 3 gap + 6 + 2 + 9 + 4 margin.
  const double logo = agentVectorLogo(agentBrand("claude")).side;
  EXPECT_EQ(meter->sizeHint(), QSize(int(std::ceil(4 + logo + 3 + 17 + 4)), 22));
  const QImage image = render(meters, "meter-claude");
  // The batteries, shortest window first: the thin five-hour one (red, 15 %
  // left: a low level), then the weekly one (green, 70 % left).
  const double top = 3, thin = 4 + logo + 3, wide = thin + 8;
  // The level rises from the bottom. At the middle of the thin battery, y = 17 is inside the 15%
  // fill and y = 9 is above it; in the wide one, y = 13 is inside the 70% fill and y = 8 above it.
  EXPECT_TRUE(near(at(image, thin + 3, top + 14), nimbarColors().red));
  EXPECT_FALSE(near(at(image, thin + 3, top + 6), nimbarColors().red));
  EXPECT_TRUE(near(at(image, wide + 4.5, top + 10), nimbarColors().green));
  EXPECT_FALSE(near(at(image, wide + 4.5, top + 5), nimbarColors().green));

  // Opening the detail fills the meter with the surface colour.
  meter->click();
  EXPECT_EQ(*v.model.quotaDetail, std::optional<std::string>("claude"));
  // A black background keeps the surface colour distinct from the bare backdrop. The probe at (2,
  // 11) lies in the 4-point margin left of the logo, so the logo cannot affect it.
  const QImage open = render(meters, "meter-claude-open", Qt::black);
  EXPECT_TRUE(near(at(open, 2, 11), v.model.surface()));
  meter->click();
  const QImage closed = render(meters, "meter-claude-closed", Qt::black);
  EXPECT_TRUE(near(at(closed, 2, 11), Qt::black));
}

TEST(QuotaViewsUi, CodexMeterAndEmptyRow) {
  Views v;
  AgentQuotaMeters meters(v.model);
  EXPECT_TRUE(meters.meters().empty());
  // The row exists before the quota arrives and must pick it up from the model by itself. A window
  // used to 100 leaves nothing to draw, and one without a reset time is still shown.
  v.model.receiveCodexQuota({"codex", {{"m:300", 100, v.now() + 60}, {"m:10080", 55, std::nullopt}}, v.now()});
  ASSERT_EQ(meters.meters().size(), 1u);
  meters.resize(meters.sizeHint());
  const QImage image = render(meters, "meter-codex");
  EXPECT_TRUE(hasColour(image, nimbarColors().orange));   // 45 % left
  EXPECT_FALSE(hasColour(image, nimbarColors().red));     // the empty battery has no level
  // Preferences are copied, changed and assigned back whole; turning usage off must empty the row
  // although the quota is still in the model.
  NimbarPreferences p = *v.model.pref;
  p.agentUsage = false;
  v.model.pref = p;
  EXPECT_TRUE(meters.meters().empty());
}

TEST(QuotaViewsUi, RowKeepsTheLeadingMetersThatFitTheHeader) {
  Views v;
  v.model.receiveClaudeQuota({"claude", {{"five_hour", 20, v.now() + 3600}}, v.now()});
  v.model.receiveCodexQuota({"codex", {{"m:300", 10, v.now() + 60}}, v.now()});
  AgentQuotaMeters meters(v.model);
  ASSERT_EQ(meters.meters().size(), 2u);
  // Until a width is given, the row counts all its meters as fitting.
  EXPECT_EQ(meters.fittingCount(), 2u);
  const int first = meters.meters()[0]->sizeHint().width(), second = meters.meters()[1]->sizeHint().width();
  // The room must hold 6 points, the first meter, then a gap of 4 and the second. The cases sit
  // one point below each limit and exactly on it, where the meter counts as fitting.
  struct Case {
    double available;
    size_t shown;
  } cases[] = {{0, 0}, {6.0 + first - 1, 0}, {6.0 + first, 1}, {6.0 + first + 4 + second - 1, 1},
               {6.0 + first + 4 + second, 2}};
  for (const auto& c : cases) {
    meters.fitHeaderWidth(c.available);
    EXPECT_EQ(meters.fittingCount(), c.shown) << c.available;
    EXPECT_EQ(meters.meters()[0]->isHidden(), c.shown < 1) << c.available;
    EXPECT_EQ(meters.meters()[1]->isHidden(), c.shown < 2) << c.available;
    // The 6 points reduce the room but are not part of the row's own width, and a row with no
    // fitting meter asks for none.
    const int width = c.shown == 0 ? 0 : c.shown == 1 ? first : first + 4 + second;
    EXPECT_EQ(meters.sizeHint().width(), width) << c.available;
  }
  // A rebuild keeps the room it was last given.
  meters.fitHeaderWidth(6.0 + first);
  // New data arrives while there is room for one meter; a row that forgot its width would count
  // two again.
  v.model.receiveCodexQuota({"codex", {{"m:300", 60, v.now() + 60}}, v.now()});
  EXPECT_EQ(meters.fittingCount(), 1u);
}

TEST(QuotaViewsUi, InlineDetailFitsItsWidth) {
  Views v;
  // The reset times are cut to whole units: 7800 s reads as 2h 10m, and 90000 s, 25 hours, as 1d.
  v.model.receiveClaudeQuota({"claude", {{"five_hour", 85, v.now() + 2 * 3600 + 600}, {"seven_day", 55, v.now() + 90000}},
                              v.now() - 180});
  NimbarPreferences still = *v.model.pref;
  still.reduceMotion = true;  // the detail shows and goes at once
  v.model.pref = still;
  AgentQuotaInline detail(v.model);
  EXPECT_TRUE(detail.isHidden());
  v.model.toggleQuotaDetail("claude");
  EXPECT_FALSE(detail.isHidden());
  EXPECT_EQ(detail.presence(), 1);
  EXPECT_EQ(detail.accessibleName().toStdString(),
            "Claude Code: 5h 15% left，resets in 2h 10m; week 45% left，resets in 1d");
  // Resizing chooses the level again: 400 points keep the full form at level 0, while 40 force
  // level 3, which must still paint the red percentage.
  for (const auto& [width, level] : std::vector<std::pair<int, int>>{{400, 0}, {40, 3}}) {
    detail.resize(width, 26);
    EXPECT_EQ(detail.level(), level) << width;
    const QImage image = render(detail, "detail-" + std::to_string(width));
    EXPECT_TRUE(hasColour(image, nimbarColors().red)) << width;  // "15%"
  }
  detail.resize(400, 26);
  const QImage wide = render(detail, "detail-claude");
  EXPECT_TRUE(hasColour(wide, nimbarColors().orange));  // "45%"
  // A click on the detail closes it through the model, so the open state is cleared there as well
  // as on screen.
  detail.click();
  EXPECT_FALSE(*v.model.quotaDetail);
  EXPECT_TRUE(detail.isHidden());

  // The quota is replaced by one without windows, so opening it has nothing to show.
  v.model.receiveClaudeQuota({"claude", {}, v.now()});
  v.model.toggleQuotaDetail("claude");
  EXPECT_TRUE(detail.isHidden());  // a quota without windows is not among the meters
}

TEST(QuotaViewsUi, InlineDetailSlidesInAndFadesOut) {
  Views v;
  v.model.receiveClaudeQuota({"claude", {{"five_hour", 70, v.now() + 3600}}, v.now()});
  AgentQuotaInline detail(v.model);
  detail.resize(300, 26);
  v.model.toggleQuotaDetail("claude");
  EXPECT_FALSE(detail.isHidden());
  // Read before the event loop runs again, so this sees the start of the entrance. The QTRY checks
  // below run the loop until the value is reached or they time out.
  EXPECT_LT(detail.presence(), 0.5);
  QTRY_COMPARE(detail.presence(), 1.0);
  const QImage in = render(detail, "detail-in");
  EXPECT_TRUE(hasColour(in, nimbarColors().orange));  // "30%"

  // Closing fades it out before it hides; opening again mid-fade comes back.
  v.model.toggleQuotaDetail("claude");
  EXPECT_TRUE(detail.leaving());
  EXPECT_FALSE(detail.isHidden());
  // No events run between the two toggles, so the fade has just begun; reopening must cancel the
  // leave, or the detail would still hide at its end.
  v.model.toggleQuotaDetail("claude");
  EXPECT_FALSE(detail.leaving());
  QTRY_COMPARE(detail.presence(), 1.0);
  v.model.toggleQuotaDetail("claude");
  QTRY_VERIFY(detail.isHidden());
  EXPECT_EQ(detail.presence(), 0.0);
  EXPECT_FALSE(detail.leaving());
}

TEST(QuotaViewsUi, StatusLineOfferCard) {
  Views v;
  const AgentStatusLine line(v.home.path());
  // A command of the user's own in the settings file is what the offer is about; the model reads
  // it back as the text to show.
  test::writeText(line.settingsURL(), R"({"statusLine":{"type":"command","command":"~/bin/my-status --fancy"}})");
  v.model.agentHooksInstalled = true;
  ASSERT_EQ(v.model.statusLineOffer(), "~/bin/my-status --fancy");
  AgentStatusLineOffer card(v.model, *v.model.statusLineOffer());
  // heightForWidth gives -1 for a widget whose height does not depend on its width, so the size
  // hint is the fallback.
  card.resize(420, card.heightForWidth(420) > 0 ? card.heightForWidth(420) : card.sizeHint().height());
  const QImage image = render(card, "offer");
  EXPECT_TRUE(near(at(image, 4, card.height() / 2.0), v.model.surface()));
  EXPECT_EQ(card.declineButton()->accessibleName(), "No thanks");
  EXPECT_EQ(card.takeOverButton()->accessibleName(), "Take over");
  EXPECT_EQ(card.takeOverButton()->text(), "Take over");
  // Taking over rewrites the settings file during the click, so the state read next is already
  // ours and the offer is gone.
  card.takeOverButton()->click();
  EXPECT_EQ(line.state().kind, AgentStatusLine::State::Kind::ours);
  EXPECT_FALSE(v.model.statusLineOffer());

  setNimbarEnglish(false);
  // Putting a foreign command back undoes the takeover, so there is again something to decline.
  test::writeText(line.settingsURL(), R"({"statusLine":{"command":"other"}})");
  AgentStatusLineOffer chinese(v.model, "other");
  chinese.resize(420, chinese.sizeHint().height());
  render(chinese, "offer-zh");
  EXPECT_EQ(chinese.declineButton()->accessibleName(), "不用");
  chinese.declineButton()->click();
  EXPECT_FALSE(v.model.statusLineOffer());
  // The refusal is stored in the shared defaults, so it does not depend on the card staying alive.
  EXPECT_EQ(DefaultsStore::shared().boolean(agentStatusLineDeclinedKey), true);
  // The language is a process-wide setting, so it is put back for whatever runs next.
  setNimbarEnglish(true);
}

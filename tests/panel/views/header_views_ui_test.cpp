// The header's controls over a model: selection, drag look, the cat chat
// and settings buttons, and the sound volume popover.
#include "core/defaults_store.h"
#include "model/model_links.h"
#include "model/nimbar_model.h"
#include "panel/view_slots.h"
#include "panel/views/header_buttons.h"
#include "panel/views/header_fitting.h"
#include "panel/views/header_layout.h"
#include "panel/views/header_row.h"
#include "panel/views/panel_geometry.h"
#include "panel/views/volume_control.h"
#include "temp_home.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

class SettingsLink : public NimbarControllerLink {
 public:
  const NimbarModel* owned = nullptr;
  int settings = 0;
  const NimbarModel* model() const override { return owned; }
  void showSettings() override { ++settings; }
};

struct Header {
  test::TempHome home;
  std::unique_ptr<NimbarModel> model;
  NimbarViewSlots viewSlots;
  std::unique_ptr<NimbarHeaderRow> row;

  Header() {
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    model = std::make_unique<NimbarModel>(nullptr);
    row = std::make_unique<NimbarHeaderRow>(*model, viewSlots);
    layout();
  }
  void layout() {
    row->refresh();
    row->layoutRow(nimbarPanelGeometry(*model, viewSlots), NimbarShellProgress{});
  }
};

TEST(HeaderViews, TabsCarryNamesIdentifiersAndTheDragLook) {
  Header h;
  auto* git = h.row->tabButton(8);
  auto* coffee = h.row->tabButton(5);
  ASSERT_TRUE(git && coffee && h.row->tabButton(4));
  EXPECT_EQ(git->accessibleName(), "Git repositories");
  EXPECT_EQ(git->objectName(), "nimbar-tab-8");
  EXPECT_EQ(coffee->objectName(), "nimbar-coffee-toggle");
  EXPECT_EQ(git->accessibleDescription(), QString::fromStdString(h.model->tabKey(8)));

  git->click();
  EXPECT_EQ(*h.model->tab, 8);

  const QPoint before = git->pos();
  h.model->tabDrag = NimbarTabDrag{8, false, QPointF(0, 0), QSizeF(10, 3)};
  h.layout();
  EXPECT_EQ(git->pos(), before + QPoint(10, 3));
  EXPECT_EQ(git->parentWidget()->children().last(), git);  // above its neighbours
  h.model->tabDrag = NimbarTabDrag{8, true, QPointF(0, 0), QSizeF(10, 3)};  // a drag in the bar
  h.layout();
  EXPECT_EQ(git->pos(), before);
}

// The meters get the room the header leaves them, and keep what fits.
class FittingMeters : public QWidget, public NimbarHeaderFitting {
 public:
  using QWidget::QWidget;
  std::vector<double> given;
  void fitHeaderWidth(double available) override { given.push_back(available); }
};

TEST(HeaderViews, MetersAreGivenTheRoomLeftInTheHeader) {
  test::TempHome home;
  DefaultsStore::setShared(home.configHome() / "defaults.json");
  NimbarModel model(nullptr);
  NimbarViewSlots viewSlots;
  FittingMeters* meters = nullptr;
  viewSlots.meters = [&](NimbarModel&, QWidget* parent) { return meters = new FittingMeters(parent); };
  NimbarHeaderRow row(model, viewSlots);
  ASSERT_TRUE(meters);
  auto g = nimbarPanelGeometry(model, viewSlots);
  row.layoutRow(g, NimbarShellProgress{});
  ASSERT_EQ(meters->given.size(), 1u);
  const double wide = meters->given.back();
  EXPECT_EQ(wide, nimbarHeaderMeterBudget(g.header, g.row.left, nimbarSymbolInks()));
  EXPECT_GT(wide, 0);
  g.header.panelWidth -= 100;  // a narrower panel leaves less room
  row.layoutRow(g, NimbarShellProgress{});
  EXPECT_LT(meters->given.back(), wide);
}

TEST(HeaderViews, CatChatAndSettingsButtons) {
  Header h;
  SettingsLink link;
  link.owned = h.model.get();
  setNimbarController(&link);
  h.row->settingsButton()->click();
  EXPECT_EQ(link.settings, 1);
  setNimbarController(nullptr);
  EXPECT_EQ(h.row->settingsButton()->accessibleName(), "Settings");

  // The cat chat shows on the cat tab only, which this version cannot show.
  EXPECT_FALSE(h.row->catChatButton()->isVisibleTo(h.row.get()));
  int resized = 0;
  h.model->sizeChanged = [&] { ++resized; };
  h.row->catChatButton()->click();
  EXPECT_TRUE(*h.model->catChatOpen);
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(h.row->catChatButton()->accessibleName(), "Talk to the cat");
}

TEST(HeaderViews, VolumeControlKeepsTheStoredVolume) {
  Header h;
  NimbarVolumeControl control(*h.model);
  EXPECT_EQ(control.slider()->value(), 60);
  EXPECT_EQ(control.percentText(), "60%");
  EXPECT_EQ(control.muteButton()->accessibleName(), "Mute");

  control.muteButton()->click();  // muted: the slider shows 0, the volume stays
  EXPECT_FALSE(h.model->pref->sound);
  EXPECT_EQ(h.model->pref->volume, 60);
  EXPECT_EQ(control.slider()->value(), 0);
  EXPECT_EQ(control.percentText(), "0%");
  EXPECT_EQ(control.muteButton()->accessibleName(), "Unmute");
  EXPECT_EQ(nimbarVolumeSymbol(*h.model), "speaker.slash.fill");
  control.muteButton()->click();
  EXPECT_EQ(control.slider()->value(), 60);

  control.slider()->setValue(0);  // dragged to 0: sounds off
  EXPECT_FALSE(h.model->pref->sound);
  control.muteButton()->click();  // unmuted at 0: still silent
  EXPECT_TRUE(h.model->pref->sound);
  EXPECT_EQ(nimbarVolumeSymbol(*h.model), "speaker.slash.fill");
  EXPECT_EQ(control.percentText(), "0%");
  control.slider()->setValue(42);
  EXPECT_EQ(h.model->pref->volume, 42);
  EXPECT_EQ(nimbarVolumeSymbol(*h.model), "speaker.wave.2.fill");
}

TEST(HeaderViews, SoundButtonOpensThePopoverUntilThePanelCollapses) {
  Header h;
  h.model->open = true;
  auto* sound = h.row->soundButton();
  EXPECT_EQ(sound->accessibleName(), "Sound volume");
  sound->click();
  EXPECT_TRUE(*h.model->volumeControlOpen);
  ASSERT_NE(sound->popover(), nullptr);
  EXPECT_TRUE(sound->popover()->isVisible());
  h.model->open = false;
  EXPECT_FALSE(*h.model->volumeControlOpen);
  EXPECT_FALSE(sound->popover()->isVisible());
}

// A press inside the popover keeps it; a press anywhere else in the
// application closes it once that press was handled; a press on the sound
// button only toggles it.
TEST(HeaderViews, VolumePopoverClosesOnAPressOutsideIt) {
  Header h;
  h.model->open = true;
  auto* sound = h.row->soundButton();
  QWidget elsewhere;
  auto press = [](QWidget* target) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QApplication::processEvents();
  };
  sound->click();
  ASSERT_TRUE(sound->popover());
  press(sound->popover()->slider());
  press(sound->popover());
  EXPECT_TRUE(*h.model->volumeControlOpen);
  press(&elsewhere);
  EXPECT_FALSE(*h.model->volumeControlOpen);
  EXPECT_FALSE(sound->popover()->isVisible());
  sound->click();
  ASSERT_TRUE(*h.model->volumeControlOpen);
  press(sound);  // the press of a click on the button itself
  EXPECT_TRUE(*h.model->volumeControlOpen);
  sound->click();
  EXPECT_FALSE(*h.model->volumeControlOpen);
  press(&elsewhere);  // closed: a press changes nothing
  EXPECT_FALSE(*h.model->volumeControlOpen);
}

}  // namespace
}  // namespace nimbar

/*
 * Sets up a panel model at once but builds the panel in show, so a test can prepare repositories
 * and board state first. settle runs the board's own wait and then a pass of Qt events, after
 * which texts and pixels can be read. The destructor takes down the panel before the board it
 * refers to.
 */
#include "git_panel_fixture.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace nimbar::test {

namespace {
void ignoreHost(const char*) {}
}  // namespace

PanelFixture::PanelFixture() { model = std::make_unique<NimbarModel>(&ignoreHost, NimbarModelHooks{}, &f.clock); }

PanelFixture::~PanelFixture() {
  panel.reset();
  f.board.reset();  // as at quit: the git queue finishes what it holds first
  QCoreApplication::processEvents();
  // Counted after the views are gone, so a painter warning from any earlier drawing fails the
  // test.
  EXPECT_EQ(painterWarnings.count(), 0);
}

std::string PanelFixture::addRepo(const std::string& name) {
  const std::string repo = f.box.makeRepo(name);
  f.box.commitFile(repo, "README.md", "hello\n", "First commit");
  // The list is read, extended and set back whole, so repositories added earlier stay.
  auto manual = f.board->manualRepos();
  manual.push_back(repo);
  f.board->setManualRepos(manual);
  return repo;
}

GitPanel& PanelFixture::show(int width) {
  panel = std::make_unique<GitPanel>(*model, *f.board);
  panel->resize(width, panel->height());
  panel->setAttribute(Qt::WA_DontShowOnScreen, false);
  QPalette dark = panel->palette();
  dark.setColor(QPalette::Window, QColor(0, 0, 0));
  panel->setPalette(dark);
  panel->setAutoFillBackground(true);
  panel->show();
  settle();
  return *panel;
}

void PanelFixture::settle() {
  f.settle();
  QCoreApplication::processEvents();
}

QImage PanelFixture::render(const std::string& name) {
  QCoreApplication::processEvents();
  panel->resize(panel->width(), panel->height());
  QImage image = panel->grab().toImage();
  image.save(QString::fromStdString((gitRenders() / (name + ".png")).string()));
  return image;
}

std::filesystem::path gitRenders() {
  const auto folder = binaryDir().parent_path() / "renders" / "git";
  std::filesystem::create_directories(folder);
  return folder;
}

QColor pixelAt(const QImage& image, int x, int y) {
  return QColor(image.pixel(x, y));
}

// Each channel is compared by itself, so a tolerance of 24 accepts a difference of 24 in red,
// green and blue at once.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace nimbar::test

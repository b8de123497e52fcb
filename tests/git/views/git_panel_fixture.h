#pragma once

#include "board_fixture.h"
#include "painter_warnings.h"

#include "git/views/git_panel.h"
#include "model/nimbar_model.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

namespace nimbar::test {

// A Git panel over a board on a hand-moved clock, with a panel model of
// its own; repositories come from the board's sandbox.
struct PanelFixture {
  PanelFixture();
  ~PanelFixture();

  // A repository with one commit, added by hand and selected.
  std::string addRepo(const std::string& name);
  // Builds and shows the panel (the board starts), then waits for the board.
  GitPanel& show(int width = 560);
  void settle();
  // The panel drawn now; also written to <build>/renders/git/<name>.png.
  QImage render(const std::string& name);

  // No view of the tab begins a second painter on a device in use.
  PainterWarnings painterWarnings;
  BoardFixture f;
  std::unique_ptr<NimbarModel> model;
  std::unique_ptr<GitPanel> panel;
};

std::filesystem::path gitRenders();
// The colour at a point, as a plain RGB colour.
QColor pixelAt(const QImage& image, int x, int y);
// True when two colours differ by at most `tolerance` in each channel.
bool near(const QColor& a, const QColor& b, int tolerance = 24);

}  // namespace nimbar::test

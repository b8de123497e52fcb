/*
 * Lays out the settings content at a fixed size and connects it to the two shared objects that
 * outlive it. Navigation shortcuts go to NimbarSettingsState, whose language signal comes back to
 * relocalize; the watch's signal rebuilds only the sidebar from here. Both connections name the
 * view as receiver, so Qt drops them when it is destroyed.
 */
#include "settings/settings_view.h"

#include "panel/controls/checkable_accessible.h"
#include "settings/settings_metrics.h"
#include "settings/settings_pane.h"
#include "settings/settings_palette.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_state.h"
#include "settings/settings_watch.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace nimbar {
namespace M = NimbarSettingsMetrics;

NimbarSettingsView::NimbarSettingsView(NimbarModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  nimbarUseCheckableAccessible();
  setObjectName("nimbar-settings-view");
  setFixedSize(M::window);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(M::sidebarInset, M::sidebarInset, 0, M::sidebarInset);
  row->setSpacing(0);
  sidebar_ = new NimbarSettingsSidebar(model, this);
  row->addWidget(sidebar_);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, -M::sidebarInset, 0, -M::sidebarInset);
  column->setSpacing(0);
  toolbar_ = new NimbarSettingsToolbar(this);
  pane_ = new NimbarSettingsPane(model, this);
  column->addWidget(toolbar_);
  column->addWidget(pane_, 1);
  row->addLayout(column);
  column->parentWidget();
  toolbar_->setFixedWidth(M::pane);
  pane_->setFixedWidth(M::pane);

  auto& state = NimbarSettingsState::shared();
  // Both shortcuts are children of the view and end with it, while the history they step through
  // lives in the shared state.
  auto* back = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
  auto* forward = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), this);
  connect(back, &QShortcut::activated, &state, &NimbarSettingsState::goBack);
  connect(forward, &QShortcut::activated, &state, &NimbarSettingsState::goForward);
  connect(&state, &NimbarSettingsState::languageRevisionChanged, this, &NimbarSettingsView::relocalize);
  connect(&NimbarSettingsWatch::shared(), &NimbarSettingsWatch::changed, this, [this] {
    sidebar_->rebuild();
    update();
  });
}

// Also runs when the desktop changes between light and dark, since the window raises the same
// signal for that; the final update repaints the background.
void NimbarSettingsView::relocalize() {
  sidebar_->retranslate();
  toolbar_->backButton()->retranslate();
  toolbar_->forwardButton()->retranslate();
  pane_->rebuild();
  update();
}

// The colour is looked up at each paint, so a repaint is enough to pick up a new palette.
void NimbarSettingsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), nimbarSettingsColors().window);
}

}  // namespace nimbar

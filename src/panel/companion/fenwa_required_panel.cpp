/*
 * Shows a notice with a title, an explanation, one action button and an error line, all following
 * the state of the shared NimbarFenwa object. The constructor builds the widgets once; update()
 * then refills them at the start and after each change signal. Showing the panel also refreshes
 * that state and asks for the companion to be opened in the background.
 */
#include "panel/companion/fenwa_required_panel.h"

#include "companion/fenwa/nimbar_fenwa.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"

#include <QBoxLayout>
#include <QLabel>

namespace nimbar {

namespace {

// Changes a copy of the label's own palette, so its other colour roles stay as they were.
void colour(QLabel* label, QColor c) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, c);
  label->setPalette(palette);
}

}  // namespace

FenwaRequiredPanel::FenwaRequiredPanel(NimbarModel& model, NimbarFenwa& fenwa, QWidget* parent)
    : QWidget(parent), model_(model), fenwa_(fenwa) {
  setObjectName("nimbar-fenwa-required");
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 8, 0, 8);
  stack->setSpacing(10);
  title_ = new QLabel(this);
  title_->setFont(nimbarFont(14, QFont::DemiBold));
  description_ = new QLabel(LQ("地图、专注、记录和日程读写 Fenwa 里的任务、日程和每日笔记。",
                               "Map, Focus, Journal and Calendar read and write the tasks, events and daily notes in Fenwa."),
                            this);
  description_->setFont(nimbarFont(12));
  description_->setWordWrap(true);
  button_ = new NimbarButton({}, false, this);
  button_->setObjectName("nimbar-fenwa-action");
  error_ = new QLabel(this);
  error_->setFont(nimbarFont(11));
  error_->setWordWrap(true);
  stack->addWidget(title_);
  stack->addWidget(description_);
  stack->addWidget(button_, 0, Qt::AlignLeft);
  stack->addWidget(error_);
  stack->addStretch(1);
  // The action is worked out from the status at the moment of the click, not from the one known
  // when the button was made.
  connect(button_, &QAbstractButton::clicked, this, [this] { fenwa_.perform(fenwaOfflineAction(fenwa_.status())); });
  connect(&fenwa_, &NimbarFenwa::changed, this, [this] { update(); });
  update();
}

// Hides QWidget::update(): within this class the name refills the labels and the button rather
// than only asking for a repaint.
void FenwaRequiredPanel::update() {
  const auto& status = fenwa_.status();
  title_->setText(status.installed ? LQ("正在连接 Fenwa…", "Connecting to Fenwa…")
                                   : LQ("这个插件需要 Fenwa", "This plugin needs Fenwa"));
  QColor fg = model_.fg();
  colour(title_, fg);
  // The same colour is reused at 62 percent opacity, so the title has to be coloured before this
  // line.
  fg.setAlphaF(0.62f);
  colour(description_, fg);
  button_->setLight(model_.pref->light);
  button_->setText(QString::fromStdString(fenwaActionTitle(fenwaOfflineAction(status), fenwa_.busy())));
  button_->setAccessibleName(button_->text());
  // Disabled while an action is running, so a second click cannot start another.
  button_->setEnabled(!fenwa_.busy());
  error_->setText(QString::fromStdString(fenwa_.error()));
  colour(error_, nimbarColors().red);
  // A hidden label takes no room in the layout, so an empty error leaves no gap.
  error_->setVisible(!fenwa_.error().empty());
}

// Happens at each showing, not just the first, so coming back to the tab tries the companion
// again.
void FenwaRequiredPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fenwa_.refresh();
  fenwa_.openInBackground();
}

QString FenwaRequiredPanel::titleText() const { return title_->text(); }
// isHidden() looks at the label's own flag, so the text can be read even while the panel itself is
// not on screen.
QString FenwaRequiredPanel::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

}  // namespace nimbar

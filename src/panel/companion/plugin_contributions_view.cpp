/*
 * Shows one surface's plug-in cards as a column of frames. Each change signal from the shared
 * surface model tears the column down and builds it again from the model's cards. Building a card
 * with a deadline records its countdown label, and a one-second timer rewrites those labels from a
 * replaceable clock. Button presses go back to the same model.
 */
#include "panel/companion/plugin_contributions_view.h"

#include "companion/plugins/plugin_surfaces.h"
#include "panel/controls/panel_button.h"
#include "panel/controls/panel_font.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace nimbar {

namespace {

// One card's frame: the primary colour at 5 % under rounded corners.
class CardFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), 9, 9);
    // The wash follows the text ink set on the view's palette, so it lightens a dark body and
    // darkens a light one.
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(0.05f);
    p.fillPath(path, wash);
  }
};

QLabel* label(const std::string& text, const QFont& font, int maxLines, QWidget* parent) {
  auto* l = new QLabel(QString::fromStdString(text), parent);
  l->setFont(font);
  l->setWordWrap(true);
  // The cap is in pixels: at a line spacing of 15, three lines stop the label at 45, and text
  // wrapped beyond that is cut off.
  l->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines);
  return l;
}

}  // namespace

PluginContributionsView::PluginContributionsView(std::string surface, bool light, QWidget* parent)
    : QWidget(parent), surface_(std::move(surface)), light_(light) {
  // Ink for the panel's dark body, or for a light surface.
  QPalette inks = palette();
  inks.setColor(QPalette::WindowText, light_ ? Qt::black : Qt::white);
  inks.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
  setPalette(inks);
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  // Must be set before the first rebuild, which ends in a tick that calls it.
  now_ = [] { return double(QDateTime::currentMSecsSinceEpoch()); };
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  connect(&PluginSurfaceModel::shared(), &PluginSurfaceModel::changed, this, [this] { rebuild(); });
  rebuild();
}

void PluginContributionsView::setClock(std::function<double()> nowMs) {
  now_ = std::move(nowMs);
  tick();
}

std::vector<QString> PluginContributionsView::countdowns() const {
  std::vector<QString> texts;
  for (const auto& [l, deadline] : countdowns_) texts.push_back(l->text());
  return texts;
}

QWidget* PluginContributionsView::cardView(const PluginSurfaceCard& card) {
  auto* frame = new CardFrame(this);
  frame->setObjectName(QString::fromStdString("plugin-surface-" + card.id + "-" + card.projection.surface));
  auto* stack = new QVBoxLayout(frame);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(8);
  stack->addWidget(label(card.projection.title, nimbarFont(13, QFont::DemiBold), 2, frame));
  auto* text = label(card.projection.text, nimbarFont(12), 3, frame);
  text->setForegroundRole(QPalette::PlaceholderText);
  stack->addWidget(text);
  if (card.projection.deadline) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(22);
    mono.setWeight(QFont::Medium);
    auto* countdown = label({}, mono, 1, frame);
    // This raw pointer dies with the frame, so the list has to be cleared whenever the frames are
    // deleted.
    countdowns_.emplace_back(countdown, *card.projection.deadline);
    stack->addWidget(countdown);
  }
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  for (const auto& action : card.projection.actions) {
    auto* button = new NimbarButton(QString::fromStdString(action.label), false, frame);
    button->setLight(light_);
    button->setAccessibleName(button->text());
    // The lambda holds its own copies of card and command, since the references need not outlive
    // this call.
    connect(button, &QAbstractButton::clicked, this,
            [card, command = action.command] { PluginSurfaceModel::shared().send(card, command); });
    row->addWidget(button);
  }
  row->addStretch(1);
  stack->addLayout(row);
  return frame;
}

void PluginContributionsView::rebuild() {
  // takeAt gives up the layout item but leaves its widget alive, so both are deleted; the frame
  // takes its labels and buttons along.
  while (auto* item = list_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  countdowns_.clear();
  for (const auto& card : PluginSurfaceModel::shared().cards(surface_)) list_->addWidget(cardView(card));
  tick();
  // A running timer is left alone: starting it again would restart its second, and frequent
  // changes could hold back the ticks.
  if (countdowns_.empty()) timer_->stop();
  else if (!timer_->isActive()) timer_->start();
}

void PluginContributionsView::tick() {
  const double now = now_();
  for (auto& [l, deadline] : countdowns_) l->setText(QString::fromStdString(pluginCountdownText(deadline, now)));
}

}  // namespace nimbar

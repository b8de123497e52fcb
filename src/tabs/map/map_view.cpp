#include "tabs/map/map_view.h"

#include "core/language.h"
#include "map/map_scene.h"
#include "model/clock_text.h"
#include "model/nimbar_model.h"
#include "tabs/map/map_controls.h"
#include "tabs/map/map_scene_view.h"

#include <QFontDatabase>

namespace nimbar {

namespace {

constexpr int kControlsMargin = 8;

}  // namespace

QString nimbarMapCaption(double nowMs, int places) {
  const std::string clock = nimbarClockText(NimbarMoment{nowMs});
  const std::string n = std::to_string(places);
  return QString::fromStdString(
      L(clock + " · " + n + " 个地点", clock + " · " + n + " " + (places == 1 ? "place" : "places")));
}

NimbarMap::NimbarMap(NimbarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), driver_(model.scheduler(), this) {
  setObjectName("nimbar-map");
  scene_ = new NimbarMapScene(model, this);
  reticle_ = new NimbarMapReticleView(model, this);
  caption_ = new QLabel(this);
  caption_->setObjectName("nimbar-map-caption");
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(10);
  caption_->setFont(mono);
  controls_ = new NimbarMapControls(model, this);

  scene_->dragStarted = [this] { dragging_ = true; };
  scene_->dragMoved = [this](QPointF translation) {
    if (!dragStart_) dragStart_ = *model_.pan;
    model_.pan = QSizeF(dragStart_->width() + translation.x(), dragStart_->height() + translation.y());
  };
  scene_->dragEnded = [this] {
    dragging_ = false;
    dragStart_.reset();
  };
  connect(&driver_, &NimbarMapCameraDriver::cameraChanged, this, &NimbarMap::cameraMoved);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    static const QByteArray watched[] = {"snapshot", "selected", "entry", "zoom", "pan", "pref"};
    for (const auto& name : watched)
      if (name == field) {
        relayout();
        return;
      }
  });
  minute_.setInterval(60000);
  connect(&minute_, &QTimer::timeout, this, &NimbarMap::refreshCaption);
  relayout();
}

NimbarMapCamera NimbarMap::target() const {
  return nimbarMapCameraTarget({layout_.get(), *model_.selected, *model_.entry, *model_.zoom, *model_.pan, QSizeF(size())});
}

void NimbarMap::relayout() {
  layout_ = std::make_shared<NimbarWorldLayout>(nimbarWorldLayout(model_.snapshot->tasks));
  const bool entry = *model_.entry;
  caption_->setVisible(!entry);
  controls_->setVisible(!entry);
  controls_->setPalette(NimbarMapPalette::make(model_.pref->light));
  refreshCaption();
  if (isVisible())
    aim(dragging_);
  else
    cameraMoved();
}

void NimbarMap::aim(bool direct) {
  driver_.move(target(), *model_.pan, *model_.selected, direct, model_.rm(), model_.mapDirectInputRevision);
  cameraMoved();
}

void NimbarMap::cameraMoved() {
  const auto& camera = driver_.camera();
  scene_->setFrame(layout_, camera);
  const bool selectedShows = nimbarSelectedNode(layout_->nodes, *model_.selected) != nullptr;
  reticle_->setVisible(!*model_.entry && camera.reticle.has_value());
  reticle_->setReticle(camera.reticle, !model_.rm() && selectedShows);
}

void NimbarMap::refreshCaption() {
  const auto palette = NimbarMapPalette::make(model_.pref->light);
  caption_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.caption.name()));
  caption_->setText(nimbarMapCaption(model_.scheduler().nowMs(), int(layout_->nodes.size())));
  caption_->adjustSize();
  caption_->setGeometry(12, 10, caption_->sizeHint().width(), 14);
}

void NimbarMap::resizeEvent(QResizeEvent*) {
  scene_->setGeometry(rect());
  reticle_->setGeometry(rect());
  controls_->move(width() - controls_->width() - kControlsMargin, kControlsMargin);
  caption_->raise();
  controls_->raise();
  if (isVisible()) aim(dragging_);
}

void NimbarMap::showEvent(QShowEvent*) {
  minute_.start();
  refreshCaption();
  aim(true);
}

void NimbarMap::hideEvent(QHideEvent*) {
  minute_.stop();
  driver_.stop();
}

}  // namespace nimbar

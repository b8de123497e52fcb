#include "tabs/map/map_scene_view.h"

#include "map/map_palette.h"
#include "map/map_scene.h"
#include "model/model_map.h"
#include "model/nimbar_model.h"
#include "panel/controls/tip_window.h"
#include "model/tabs.h"

#include <QAccessible>
#include <QDateTime>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace nimbar {

namespace {

constexpr int kDragDistance = 4;

bool zoomModifiers(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }

}  // namespace

NimbarMapScene::NimbarMapScene(NimbarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(std::make_shared<NimbarWorldLayout>(nimbarWorldLayout({}))) {
  nimbarUseMapAccessible();
  setObjectName("nimbar-map-scene");
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Map"));
  tipAnchor_ = new QWidget(this);
  tipAnchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
  tipAnchor_->hide();
  connect(&redraw_, &QTimer::timeout, this, &NimbarMapScene::redraw);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    if (QByteArray(field) == "pref") planRedraw();
    redraw();
  });
  connect(&model_, &NimbarModel::modelChanged, this, &NimbarMapScene::redraw);
}

void NimbarMapScene::setFrame(std::shared_ptr<const NimbarWorldLayout> layout, const NimbarMapCamera& camera) {
  const bool nodesChanged = !layout_ || layout_->nodes.size() != layout->nodes.size();
  layout_ = std::move(layout);
  camera_ = camera;
  if (nodesChanged && QAccessible::isActive()) {
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
  }
  redraw();
}

void NimbarMapScene::redraw() {
  dirty_ = true;
  update();
}

QRectF NimbarMapScene::nodeTarget(const WorldNode& node) const {
  const double side = std::max(camera_.zoom * std::max(3.1 * node.radius, 40.0) + 12, 28.0);
  const QPointF centre = camera_.offset + node.point * camera_.zoom;
  return {centre - QPointF(side / 2, side / 2), QSizeF(side, side)};
}

int NimbarMapScene::nodeAt(QPointF point) const {
  for (int i = int(layout_->nodes.size()) - 1; i >= 0; --i)
    if (nodeTarget(layout_->nodes[i]).contains(point)) return i;
  return -1;
}

void NimbarMapScene::tapNode(int index) {
  if (index < 0 || index >= int(layout_->nodes.size())) return;
  const std::string id = layout_->nodes[index].task.id;
  if (*model_.selected == id) return;
  model_.select(id, false);
}

void NimbarMapScene::doubleTapNode(int index) {
  if (index < 0 || index >= int(layout_->nodes.size())) return;
  const NimbarTask task = layout_->nodes[index].task;
  if (!task.done) {
    model_.select(task.id, true);
    return;
  }
  if (!model_.tabShown(2)) return;
  model_.tab = nimbarJournalTab;
  model_.filter = task.id;
  if (model_.sizeChanged) model_.sizeChanged();
}

void NimbarMapScene::planRedraw() {
  redraw_.setInterval(model_.rm() ? 60000 : 150);
  if (isVisible())
    redraw_.start();
  else
    redraw_.stop();
}

void NimbarMapScene::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  if (dirty_ || picture_.size() != size() * dpr) {
    picture_ = QPixmap(size() * dpr);
    picture_.setDevicePixelRatio(dpr);
    picture_.fill(Qt::transparent);
    QPainter p(&picture_);
    const double now = model_.scheduler().nowMs();
    NimbarMapSceneState state;
    state.layout = layout_.get();
    state.offset = camera_.offset;
    state.zoom = camera_.zoom;
    state.selected = *model_.selected;
    state.rejected = model_.rejected;
    state.fg = model_.fg();
    state.light = model_.pref->light;
    state.pixelAnim = model_.pref->pixelAnim;
    state.reducedMotion = model_.rm();
    state.ideaCount = int(model_.snapshot->ideas.size());
    state.time = now / 1000;
    state.date = QDateTime::fromMSecsSinceEpoch(qint64(now)).date();
    paintNimbarMapScene(p, QSizeF(size()), state, NimbarMapPalette::make(state.light));
    dirty_ = false;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void NimbarMapScene::resizeEvent(QResizeEvent*) { redraw(); }

void NimbarMapScene::showEvent(QShowEvent*) {
  planRedraw();
  redraw();
}

void NimbarMapScene::hideEvent(QHideEvent*) { redraw_.stop(); }

void NimbarMapScene::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  press_ = event->position();
  dragging_ = false;
}

void NimbarMapScene::mouseMoveEvent(QMouseEvent* event) {
  if (press_ && (event->buttons() & Qt::LeftButton)) {
    const QPointF translation = event->position() - *press_;
    if (!dragging_ && std::hypot(translation.x(), translation.y()) >= kDragDistance) {
      dragging_ = true;
      if (dragStarted) dragStarted();
    }
    if (dragging_ && dragMoved) dragMoved(translation);
    return;
  }
  hover(nodeAt(event->position()));
}

void NimbarMapScene::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !press_) return;
  const bool dragged = dragging_;
  press_.reset();
  dragging_ = false;
  if (dragged) {
    if (dragEnded) dragEnded();
    return;
  }
  tapNode(nodeAt(event->position()));
}

void NimbarMapScene::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  doubleTapNode(nodeAt(event->position()));
}

void NimbarMapScene::wheelEvent(QWheelEvent* event) {
  const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8 : QPointF(event->pixelDelta());
  nimbarMapScrollStep(model_, delta.x(), delta.y(), zoomModifiers(event->modifiers()));
  event->accept();
}

void NimbarMapScene::leaveEvent(QEvent*) { hover(-1); }

void NimbarMapScene::hover(int index) {
  if (index == hovered_) return;
  if (hovered_ >= 0) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tipAnchor_, &leave);
  }
  hovered_ = index;
  if (index < 0) return;
  tipAnchor_->setGeometry(nodeTarget(layout_->nodes[index]).toAlignedRect());
  nimbarTip(tipAnchor_, QString::fromStdString(layout_->nodes[index].task.title));
  QEnterEvent enter{QPointF(), QPointF(), QPointF()};
  QCoreApplication::sendEvent(tipAnchor_, &enter);
}

// ---- reticle ---------------------------------------------------------------

NimbarMapReticleView::NimbarMapReticleView(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  tick_.setInterval(1000 / 30);
  // A breath repaints the brackets' room only: the whole view would
  // repaint the scene under it 30 times a second.
  connect(&tick_, &QTimer::timeout, this, [this] { update(breathingArea()); });
}

QRect NimbarMapReticleView::breathingArea() const {
  if (!reticle_) return {};
  const double h = reticle_->halfSize * nimbarReticleWidestBreath + 1;
  return QRectF(reticle_->center.x() - h, reticle_->center.y() - h, 2 * h, 2 * h).toAlignedRect();
}

void NimbarMapReticleView::setReticle(std::optional<NimbarMapReticle> reticle, bool breathing) {
  reticle_ = reticle;
  breathing_ = breathing;
  plan();
  update();
}

void NimbarMapReticleView::plan() {
  if (breathing_ && isVisible())
    tick_.start();
  else
    tick_.stop();
}

void NimbarMapReticleView::showEvent(QShowEvent*) { plan(); }
void NimbarMapReticleView::hideEvent(QHideEvent*) { tick_.stop(); }

void NimbarMapReticleView::paintEvent(QPaintEvent*) {
  if (!reticle_) return;
  QPainter p(this);
  const double breath = breathing_ ? nimbarReticleBreath(model_.scheduler().nowMs() / 1000) : 1;
  paintNimbarReticle(p, *reticle_, breath, model_.fg());
}

}  // namespace nimbar

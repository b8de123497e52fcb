/*
 * Draws the panel's body and keeps its layers, the window's shape and the model's icon frames in
 * step with it. Model changes take the long path: scheduleRefresh queues one refresh, which
 * recomputes geometry_, mounts or removes the expanded layer and lays everything out. Animation
 * frames take the short path, straight to relayout with the geometry_ already held. Painting and
 * hit tests start from the same bodyRect, which follows the animator's current frame.
 * nimbarUsePanelViews registers this view as the root.
 */
#include "panel/views/nimbar_view.h"
#include "panel/views/task_finder.h"

#include "model/model_links.h"
#include "model/nimbar_model.h"
#include "panel/compact_geometry.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "panel/view_slots.h"
#include "panel/views/collapsed_bar.h"
#include "panel/views/compact_badge.h"
#include "panel/views/expanded_content.h"
#include "panel/views/shared_cat.h"
#include "panel/views/shell_animator.h"
#include "panel/views/view_helpers.h"
#include "panel/views/view_metrics.h"
#include "platform/panel_window_hints.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace nimbar {

NimbarView::NimbarView(NimbarModel& model, NimbarShellState& shell, const NimbarViewSlots& viewSlots, QWidget* parent,
                       std::function<double()> clock)
    : QWidget(parent), model_(model), shell_(shell), slots_(viewSlots) {
  setObjectName("nimbar-view");
  setAccessibleName("Zarn Nimbar");
  animator_ = new NimbarShellAnimator(shell_, std::move(clock), this);
  compact_ = new NimbarCompactContent(model_, slots_, this);
  compactFade_ = new QGraphicsOpacityEffect(compact_);
  compact_->setGraphicsEffect(compactFade_);
  cat_ = new NimbarSharedCat(model_, this);
  connect(animator_, &NimbarShellAnimator::frameChanged, this, [this] {
    relayout();
    update();
  });
  // Mounting is done at once, not queued like a model change, so the expanded layer does not wait
  // for the next refresh.
  connect(&shell_, &NimbarShellState::fieldChanged, this, [this](const char*) { mountExpanded(); });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { scheduleRefresh(); });
  connect(&model_, &NimbarModel::modelChanged, this, [this] { scheduleRefresh(); });
  refresh();
}

NimbarView::~NimbarView() = default;

// The body hangs from the top edge, centred apart from the frame's offset: in a view 1000 wide, a
// body of 600 with offset 10 has its centre at 510 and its left edge at 210.
QRectF NimbarView::bodyRect() const {
  const auto& f = animator_->frame();
  const double centre = width() / 2.0 + f.bodyOffset;
  return QRectF(centre - f.bodySize.width() / 2, 0, f.bodySize.width(), f.bodySize.height());
}

NimbarShellProgress NimbarView::progress() const {
  const auto& p = *model_.pref;
  return {animator_->frame().expansion, nimbarHoverScale(*model_.hovering, shell_.expanded(), model_.rm(), p.hoverScale)};
}

// The hover scale is left out here, unlike in paintedShape, so hit tests and the window's shape
// follow the unscaled body.
QPainterPath NimbarView::outline() const { return nimbarShapePath(bodyRect(), animator_->frame().expansion); }

void NimbarView::scheduleRefresh() {
  // Several changes before the event loop runs again give a single refresh. A direct call to
  // refresh() clears the flag too, and the queued call then finds nothing to do. With this as the
  // context object, Qt drops the call if the view is destroyed first.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (refreshPending_) refresh();
  }, Qt::QueuedConnection);
}

void NimbarView::refresh() {
  // Cleared first, so that a change signalled during the refresh can queue another one.
  refreshPending_ = false;
  geometry_ = nimbarPanelGeometry(model_, slots_);
  mountExpanded();
  compact_->refresh();
  if (expanded_) expanded_->refresh();
  relayout();
  update();
}

// The expanded layer exists while the panel is open or its content is
// still mounted (closing); it takes input only while the panel is open.
void NimbarView::mountExpanded() {
  const bool wanted = *model_.open || shell_.contentMounted();
  if (wanted && !expanded_) {
    expanded_ = new NimbarExpandedContent(model_, slots_, this);
    expandedFade_ = new QGraphicsOpacityEffect(expanded_);
    // Not at the effect's own default until the next layout.
    nimbarSetFadeOpacity(*expandedFade_, animator_->frame().contentOpacity);
    expanded_->setGraphicsEffect(expandedFade_);
    expanded_->show();
    cat_->raise();
    // Forgets the size of the last mask, so the new widget gets its own even if it opens at the
    // same size as the one before.
    maskedSize_ = QSize();
  } else if (!wanted && expanded_) {
    // The widget owns its graphics effect and deletes it too, so both pointers have to be cleared
    // together.
    delete expanded_;
    expanded_ = nullptr;
    expandedFade_ = nullptr;
  }
  const bool open = *model_.open;
  // Input follows the model's open flag, not the mounting: while the panel closes, the expanded
  // content is still visible but clicks already go to the bar.
  if (expanded_) expanded_->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
  compact_->setAttribute(Qt::WA_TransparentForMouseEvents, open);
}

void NimbarView::relayout() {
  const auto& frame = animator_->frame();
  const QRectF body = bodyRect();
  const auto motion = progress();
  compact_->layoutBar(geometry_, motion);
  compact_->move(qRound(body.center().x() - compact_->width() / 2.0), 0);
  // A fully opaque layer paints directly, without the effect's extra pass.
  nimbarSetFadeOpacity(*compactFade_, frame.compactOpacity);
  compact_->setVisible(frame.compactOpacity > 0);
  if (expanded_) {
    const QRect area = body.toAlignedRect();
    expanded_->setGeometry(area);
    expanded_->layoutContent(geometry_, motion, body.width());
    nimbarSetFadeOpacity(*expandedFade_, frame.contentOpacity);
    // The mask is in the widget's own coordinates, so a move alone leaves it valid and the costly
    // region is not rebuilt.
    if (maskedSize_ != area.size()) {
      maskedSize_ = area.size();
      const auto local = nimbarShapePath(QRectF(QPointF(0, 0), body.size()), frame.expansion);
      expanded_->setMask(QRegion(local.toFillPolygon().toPolygon()));
    }
  }
  placeCat(body, motion);
  reportFrames();
  reportShape();
}

void NimbarView::placeCat(const QRectF& body, const NimbarShellProgress& motion) {
  const auto& p = geometry_.presentation;
  bool shown;
  if (shell_.expanded()) {
    const auto tabs = model_.headerTabs();
    shown = std::find(tabs.begin(), tabs.end(), 4) != tabs.end();
  } else {
    // When collapsed, the cat needs a left wing wide enough for the inset, its columns and 2 more;
    // without a presentation the wing counts as 30.
    const double left = p ? p->wings.left : 30;
    shown = model_.collapsedGlyph() == "bot" &&
            left >= nimbarCompactLeadingInset + nimbarCompactGlyphPx * agentCatColumns + 2;
  }
  cat_->setVisible(shown);
  cat_->setBadge(p ? p->badge : std::nullopt, !shell_.expanded());
  // The cat's position is relative to the middle of the body's top edge, so it travels with the
  // body as that grows or shifts.
  const QPointF at = QPointF(body.center().x(), body.top()) + nimbarCatPosition(motion, geometry_.cat.compact, geometry_.cat.expanded);
  cat_->move(QPoint(qRound(at.x()), qRound(at.y())) - NimbarSharedCat::frameOffset());
}

void NimbarView::reportFrames() {
  std::map<std::string, QRectF> frames;
  // The search covers nested widgets as well, and mapTo brings their positions into this view's
  // coordinates. Hidden ones are skipped, and the whole map is replaced at the end, so icons that
  // have gone do not linger in the model.
  for (auto* w : findChildren<QWidget*>()) {
    const QVariant id = w->property("nimbarFrameId");
    if (!id.isValid() || !w->isVisibleTo(this)) continue;
    frames[id.toString().toStdString()] = QRectF(w->mapTo(this, QPoint(0, 0)), QSizeF(w->size()));
  }
  model_.iconFrames = std::move(frames);
}

void NimbarView::reportShape() {
  if (auto* hosting = qobject_cast<NimbarHostingView*>(parentWidget())) {
    const QRegion shape(outline().toFillPolygon().toPolygon());
    hosting->setBodyShape(mapTo(hosting, QPoint(0, 0)).isNull() ? shape : shape.translated(mapTo(hosting, QPoint(0, 0))));
  }
}

void NimbarView::resizeEvent(QResizeEvent*) { relayout(); }

void NimbarView::paintShadow(QPainter& p, const QPainterPath& shape) {
  const auto style = nimbarShadowStyle(*model_.hovering, shell_.expanded(), model_.pref->light);
  if (style.opacity <= 0 || style.radius <= 0) return;
  // A soft shadow from a few widened copies of the outline, each fainter.
  const int steps = 6;
  // With radius 12 the copies grow by 12, 10, 8, 6, 4 and 2. The pen is twice as wide because a
  // stroke lies half inside the outline. Each copy has a tenth of the style's opacity (1 / 6 *
  // 0.6), so the shadow is darkest at the body, where all six overlap, and fades outward.
  for (int i = steps; i >= 1; --i) {
    const double grow = style.radius * i / steps;
    QPainterPathStroker stroker;
    stroker.setWidth(2 * grow);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath ring = stroker.createStroke(shape).united(shape).translated(0, style.y);
    QColor c(0, 0, 0);
    c.setAlphaF(style.opacity / steps * 0.6);
    p.fillPath(ring, c);
  }
}

const QPainterPath& NimbarView::paintedShape(const QRectF& body, double expansion, double hover) {
  auto& kept = painted_;
  // The reference returned here points into painted_, so it holds only until a call with other
  // values replaces the path.
  if (kept.body == body && kept.expansion == expansion && kept.hover == hover) return kept.path;
  kept = {body, expansion, hover, nimbarShapePath(body, expansion)};
  if (hover != 1) {  // grown about the top centre
    QTransform t;
    // QTransform applies the last step first: the top centre moves to the origin, the path is
    // scaled, then it moves back. A 200 by 30 body at scale 1.1 becomes 220 by 33 with its top
    // edge in place.
    t.translate(body.center().x(), body.top());
    t.scale(hover, hover);
    t.translate(-body.center().x(), -body.top());
    kept.path = t.map(kept.path);
  }
  return kept.path;
}

void NimbarView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF body = bodyRect();
  if (body.isEmpty()) return;
  const QPainterPath& shape = paintedShape(body, animator_->frame().expansion, progress().hover);
  const QColor fill = model_.pref->light ? Qt::white : Qt::black;
  // A repaint inside the body (a moving glyph over it) shows neither the
  // outline nor the shadow: the body's colour is all there is to draw.
  if (shape.contains(QRectF(event->rect()))) {
    p.fillRect(event->rect(), fill);
    return;
  }
  // Without a compositor nothing blends, so there is no shadow to draw.
  if (nimbarCompositing()) {
    p.save();
    // Confines the shadow to the preferred panel width and to 32 units above and below the body,
    // hence the 64 added to the height.
    p.setClipRect(QRectF(body.center().x() - model_.pref->width / 2, body.top() - 32, model_.pref->width,
                         body.height() + 64));
    paintShadow(p, shape);
    p.restore();
  }
  // Comes after the shadow, whose copies also cover the inside of the body.
  p.fillPath(shape, fill);
}

// The window reaches far beyond the body. Mapped again (or reshaped) under a
// pointer resting in that room, it is told the pointer came in; only the
// body counts (moves onto it are followed by the controller).
void NimbarView::enterEvent(QEnterEvent* event) {
  if (!outline().contains(event->position())) return;
  if (auto* host = nimbarHostOf(&model_)) host->hover(true);
}

void NimbarView::leaveEvent(QEvent*) {
  if (auto* host = nimbarHostOf(&model_)) host->hover(false);
}

void NimbarView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !*model_.open && outline().contains(event->position())) {
    model_.revealFromCompact(false);
    return;
  }
  QWidget::mousePressEvent(event);
}

void nimbarUsePanelViews(NimbarViewSlots& views) {
  // Fonts and symbols are measured with the application's fonts; without a
  // GUI application the panel does not install at all.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Reached only with a QApplication; otherwise views keeps whatever it held before.
  NimbarCompactMetrics::setShared(nimbarViewCompactMetrics());
  views.root = [](NimbarModel& model, NimbarShellState& shell, const NimbarViewSlots& s, QWidget* parent) -> QWidget* {
    return new NimbarView(model, shell, s, parent);
  };
  // The focus round hosts the task finder.
  views.taskFinder = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new NimbarTaskFinder(model, parent); };
}

}  // namespace nimbar

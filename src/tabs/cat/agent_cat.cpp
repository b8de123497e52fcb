#include "tabs/cat/agent_cat.h"

#include "cat/cat_wardrobe.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

namespace nimbar {

namespace {

constexpr int kLookSide = 14;

QAccessibleInterface* catAccessible(const QString& key, QObject* object) {
  if (key != QLatin1String("nimbar::AgentCat") || !object || !object->isWidgetType()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

}  // namespace

bool agentCatAnimated(const NimbarModel& model) { return model.pref->pixelAnim && !model.rm(); }

AgentCatScene agentCatSceneOf(const NimbarModel& model, const std::vector<AgentSession>& sessions,
                              CatWardrobe& wardrobe) {
  return agentCatScene(sessions, model.scheduler().nowMs() / 1000.0, agentCatAnimated(model), model.pref->light,
                       &wardrobe);
}

AgentCat::AgentCat(NimbarModel& model, double px, QWidget* parent)
    : AgentCat(model, CatWardrobe::shared(), px, parent) {}

AgentCat::AgentCat(NimbarModel& model, CatWardrobe& wardrobe, double px, QWidget* parent)
    : QWidget(parent), model_(model), wardrobe_(wardrobe), px_(px) {
  static const bool installed = [] {
    QAccessible::installFactory(catAccessible);
    return true;
  }();
  (void)installed;
  setObjectName("nimbar-agent-cat");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(roomFor(px));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &AgentCat::tick);
  connect(&model_, &NimbarModel::modelChanged, this, &AgentCat::refresh);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { refresh(); });
  connect(&wardrobe_, &CatWardrobe::outfitChanged, this, &AgentCat::tick);
  connect(&wardrobe_, &CatWardrobe::skinsChanged, this, &AgentCat::tick);
  refresh();
}

QPointF AgentCat::frameOrigin(double px) {
  return {px * (kLookSide - agentCatColumns) / 2.0, px * (kLookSide - agentCatRows) / 2.0};
}

QSize AgentCat::roomFor(double px) {
  const int side = static_cast<int>(std::ceil(px * kLookSide));
  return {side, side};
}

void AgentCat::refresh() {
  sessions_ = agentCatSessions(model_);
  tick();
}

void AgentCat::tick() {
  scene_ = agentCatSceneOf(model_, sessions_, wardrobe_);
  const QString name = QString::fromStdString(agentCatAccessibility(scene_.mood));
  if (accessibleName() != name) setAccessibleName(name);
  const double now = model_.scheduler().nowMs() / 1000.0;
  timer_.start(static_cast<int>(std::lround(agentCatInterval(sessions_, now, scene_.animated) * 1000)));
  update();
}

void AgentCat::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintAgentCat(p, scene_, px_, frameOrigin(px_));
}

}  // namespace nimbar

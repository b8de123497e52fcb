// Zoom of the agents list: a pinch or a Ctrl+wheel over the agents tab opens
// the session under the pointer (zooming in) or closes the open one
// (zooming out), at most one step a gesture.
#include "panel/nimbar_controller.h"

#include "agents/list/agent_list_decisions.h"
#include "agents/list/agent_list_metrics.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/nimbar_panel_window.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace nimbar {

namespace {

// Ctrl alone among Shift, Ctrl, Alt and Super: the panel's Command.
bool ctrlAlone(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
         Qt::ControlModifier;
}

double signOf(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

}  // namespace

bool NimbarController::acceptsAgentZoom() const {
  return model_->pref->enabled && *model_->open && *model_->tab == nimbarAgentsTab && !obscured() &&
         !contextMenuOpen_ && !model_->agentCleanupPrompt->has_value() && panel_->isVisible() &&
         bodyTarget_.contains(pointer());
}

void NimbarController::beginAgentZoom() {
  agentZoomTotal_ = 0;
  agentZoomFired_ = false;
  agentZoomStarted_ = true;
  agentZoomTarget_ = *model_->agentRowHovered;
}

void NimbarController::applyAgentZoom(double expandAt, double collapseAt) {
  if (agentZoomFired_) return;
  const auto action = agentZoomAction(agentZoomTotal_, expandAt, collapseAt, agentZoomTarget_, *model_->agentDetail);
  if (!action) return;
  agentZoomFired_ = true;
  if (action->kind == AgentZoomAction::expand) {
    model_->zoomExpandAgent(action->id);
  } else {
    model_->collapseAgentDetail();
  }
}

void NimbarController::resetAgentZoom() {
  agentZoomTotal_ = 0;
  agentZoomFired_ = false;
  agentZoomStarted_ = false;
  agentZoomTarget_ = std::nullopt;
}

bool NimbarController::handleAgentPinch(QNativeGestureEvent* event) {
  const auto type = event->gestureType();
  const bool began = type == Qt::BeginNativeGesture;
  const bool ended = type == Qt::EndNativeGesture;
  if (!began && !ended && type != Qt::ZoomNativeGesture) return false;
  if (!acceptsAgentZoom()) {
    if (ended) resetAgentZoom();
    return false;
  }
  if (ended) {
    resetAgentZoom();
    return true;
  }
  if (began || !agentZoomStarted_) beginAgentZoom();
  if (type == Qt::ZoomNativeGesture) {
    agentZoomTotal_ += event->value();
    applyAgentZoom(agentPinchExpandThreshold, agentPinchCollapseThreshold);
  }
  return true;
}

bool NimbarController::handleAgentWheelZoom(QWheelEvent* event) {
  if (!ctrlAlone(event->modifiers()) || !acceptsAgentZoom()) return false;
  // Inertial scrolling after the fingers lifted is swallowed.
  if (event->phase() == Qt::ScrollMomentum) return true;
  const bool precise = !event->pixelDelta().isNull();
  const double deltaY = precise ? event->pixelDelta().y() : event->angleDelta().y();
  const double delta = agentWheelUpDelta(deltaY, event->inverted());
  if (precise) {
    const bool ended = event->phase() == Qt::ScrollEnd;
    if (event->phase() == Qt::ScrollBegin || !agentZoomStarted_) beginAgentZoom();
    if (!ended) {
      agentZoomTotal_ += delta;
      applyAgentZoom(agentWheelZoomThreshold, agentWheelZoomThreshold);
      return true;
    }
  } else {
    // Wheel clicks: one step, then a quiet while that each further click
    // pushes out.
    const double now = uptime();
    if (now < agentWheelQuietUntil_) {
      agentWheelQuietUntil_ = now + agentWheelZoomQuiet;
      return true;
    }
    beginAgentZoom();
    agentZoomTotal_ = signOf(delta);
    applyAgentZoom(1, 1);
    if (agentZoomFired_) agentWheelQuietUntil_ = now + agentWheelZoomQuiet;
  }
  resetAgentZoom();
  return true;
}

}  // namespace nimbar

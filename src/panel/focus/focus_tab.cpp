#include "model/nimbar_model.h"
#include "panel/companion/plugin_contributions_view.h"
#include "panel/focus/focus_metrics.h"
#include "panel/focus/focus_parts.h"
#include "panel/focus/focus_views.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <set>
#include <string>

namespace nimbar {

namespace {

// Fields a tick changes: the open view follows them in place.
bool tickField(const std::string& name) { return name == "clock" || name == "remainingMs" || name == "progress"; }

// Fields whose change redraws the state part.
bool stateField(const std::string& name) {
  static const std::set<std::string> fields = {"snapshot", "phase", "swap",     "help",           "pending",
                                               "selected", "step",  "duration", "customDuration", "pref",
                                               "fenwaInstalled"};
  return fields.count(name) > 0;
}

}  // namespace

FocusState focusState(const NimbarModel& model) {
  if (*model.swap) return FocusState::Swap;
  const std::string& phase = *model.phase;
  if (model.snapshot->timer && phase != "complete") return FocusState::Round;
  if (phase == "end" || phase == "breakEnd" || phase == "complete") return FocusState::Result;
  if (model.ready && model.current()) return FocusState::Ready;
  return FocusState::Pick;
}

FocusTab::FocusTab(NimbarModel& model, FocusViewLinks links, QWidget* parent)
    : QWidget(parent), model_(model), links_(std::move(links)) {
  setObjectName("nimbar-focus-tab");
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(nimbarFocusSpacing);
  placeCards();
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) { changed(field); });
  connect(&model_, &NimbarModel::modelChanged, this, [this] { changed("snapshot"); });
  rebuild();
}

void FocusTab::changed(const char* field) {
  const std::string name = field;
  if (tickField(name)) {
    if (view_ && !dirty_) view_->refreshTick();
    return;
  }
  if (!stateField(name)) return;
  if (name == "pref" && model_.pref->light != cardsLight_) placeCards();
  if (name == "customDuration" && *model_.customDuration) focusCustom_ = true;
  if (dirty_) return;
  dirty_ = true;
  // Built on the next turn of the event loop: the control that caused the
  // change may still be running its press.
  QTimer::singleShot(0, this, [this] { settle(); });
}

// Disabled, the tab is dimmed as a whole (the panel's buttons keep their
// colours when disabled).
void FocusTab::dim(bool on) {
  for (QWidget* child : {cards_, part_}) {
    if (!on) {
      child->setGraphicsEffect(nullptr);
      continue;
    }
    auto* effect = new QGraphicsOpacityEffect(child);
    effect->setOpacity(0.45);
    child->setGraphicsEffect(effect);
  }
}

// The plug-in cards in the panel's appearance, first in the stack.
void FocusTab::placeCards() {
  delete cards_;
  cardsLight_ = model_.pref->light;
  cards_ = new PluginContributionsView("nimbar", cardsLight_, this);
  stack_->insertWidget(0, cards_);
  cards_->show();
}

void FocusTab::settle() {
  if (dirty_) rebuild();
}

void FocusTab::rebuild() {
  dirty_ = false;
  ++builds_;
  const bool pending = model_.pending->has_value();
  setEnabled(!pending);
  if (part_) {
    // Out of the tree at once, deleted once the press that caused the
    // change has returned.
    part_->hide();
    part_->setParent(nullptr);
    part_->deleteLater();
  }
  part_ = focusColumn(nimbarFocusSpacing, this);
  auto* column = part_->layout();
  state_ = focusState(model_);
  switch (state_) {
    case FocusState::Swap: view_ = new FocusSwapPanel(model_); break;
    case FocusState::Round: view_ = new FocusRoundView(model_, *model_.snapshot->timer, links_); break;
    case FocusState::Result: view_ = new FocusResultView(model_); break;
    case FocusState::Ready: view_ = new FocusReadyCard(model_, *model_.current()); break;
    case FocusState::Pick: view_ = new FocusPickView(model_); break;
  }
  column->addWidget(view_);
  if (state_ != FocusState::Swap) {
    if (const NimbarTask* task = model_.current(); task && *model_.help)
      column->addWidget(new FocusStepCard(model_, *task, links_));
    if (links_.captureField) {
      if (QWidget* capture = links_.captureField(model_, part_)) column->addWidget(capture);
    }
  }
  stack_->addWidget(part_);
  part_->show();
  dim(pending);
  if (focusCustom_) {
    focusCustom_ = false;
    if (auto* field = part_->findChild<QLineEdit*>("nimbar-custom-minutes")) field->setFocus();
  }
}

}  // namespace nimbar

/*
 * Registers makers that build the usage widgets on demand; two go into the slots passed in, the
 * third into agentPanelSlots().
 */
#include "panel/usage/usage_views.h"

#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/nimbar_install.h"
#include "panel/usage/quota_views.h"
#include "panel/usage/status_line_offer.h"
#include "panel/view_slots.h"

namespace nimbar {

void nimbarUseUsageViews(NimbarViewSlots& views) {
  views.meters = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new AgentQuotaMeters(model, parent); };
  views.quotaDetail = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new AgentQuotaInline(model, parent);
  };
  agentPanelSlots().statusLineOffer = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    const auto command = model.statusLineOffer();
    // Without a command there is nothing to offer, so the maker returns null and its caller must
    // accept that.
    return command ? new AgentStatusLineOffer(model, *command, parent) : nullptr;
  };
}

}  // namespace nimbar

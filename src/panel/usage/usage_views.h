#pragma once

namespace nimbar {

// Adds the usage views to every new controller: the header's quota meters
// and inline detail, and the agents tab's status-line offer.
void nimbarUseUsageViews();

}  // namespace nimbar

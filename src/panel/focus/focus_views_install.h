#pragma once

namespace nimbar {

// Puts the focus tab into slot 1 of the panel's views.
void nimbarUseFocusViews();

}  // namespace nimbar

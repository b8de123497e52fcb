#pragma once

namespace nimbar {

// Registers the journal tab's view and fills the controller's journal
// hooks (its keys, pictures from the screenshot) when the panel is built.
void nimbarUseJournalViews();

}  // namespace nimbar

#pragma once

namespace nimbar {

// Makes the cat's picture widgets (the agent cat, the pixel preview, the
// cat tab's cat) accessible pictures rather than plain panels. Once per
// process; later calls do nothing.
void installCatPictureRole();

}  // namespace nimbar

#pragma once

namespace nimbar {

// Installs, once, how the application's scroll areas show on the
// accessibility bus: the same children as Qt's own view (the viewport, each
// shown scroll bar's frame, the corner widget) and the same role, but a
// child asked for by an index that is no longer there is none. Qt 6.4 reads
// past its list instead, and a scroll bar that hides itself between a
// screen reader's count of the children and its request for the last one
// crashed the application.
void nimbarUseScrollAreaAccessible();

}  // namespace nimbar

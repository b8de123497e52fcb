#pragma once

class QAbstractButton;

namespace nimbar {

// Shows a checkable button on the accessibility bus as a toggle whose
// checked state is the button's, and whose Toggle (or Press) action clicks
// it: Qt's own Toggle only flips the checked state, which would leave the
// control disagreeing with what it stands for. The button keeps its checked
// state in step with its model itself.
void nimbarClickToggles(QAbstractButton* button);

}  // namespace nimbar

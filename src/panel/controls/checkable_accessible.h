#pragma once

namespace nimbar {

// Installs, once, how a checkable button shows on the accessibility bus: as
// Qt shows it (its role, name, checked state and "Toggle" action), but the
// Toggle clicks the button, on the next turn of the main loop, as a pointer
// click does. Qt's own Toggle only flips the checked state: no `clicked`
// signal, so the action behind the control never ran and its mark no
// longer said what the control holds. Every button gets this view, Qt's
// own push buttons, check boxes and radio buttons too (a push button with a
// menu opens it; tool buttons keep Qt's view).
void nimbarUseCheckableAccessible();

}  // namespace nimbar

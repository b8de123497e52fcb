#pragma once

class QWidget;

namespace nimbar {

// Marked text: what an input method (ibus, fcitx) is still composing in a
// field, shown there but not yet part of its text.

// Makes `field` (a line edit) remember whether an input method is
// composing in it. Multi-line editors need no watch: their layout holds the
// composition.
void nimbarTrackMarkedText(QWidget* field);

// True while an input method composes in `field` (a tracked line edit, or
// any text editor).
bool nimbarHasMarkedText(const QWidget* field);

}  // namespace nimbar

#pragma once

#include <QString>

#include <string>

class QWidget;

namespace nimbar {

class NimbarModel;

// The layout editor: three groups added to `page` ("Collapsed · beside the
// notch", "Next to the cat", "Expanded · each session row"), drawn from a
// fresh draft of the model's preferences; every change writes all four
// layout fields in one patch.
void nimbarAddLayoutGroups(QWidget* page, NimbarModel* model);

// The help text of a layout tab row (its tooltip).
QString nimbarLayoutTabHelp(const std::string& name);

}  // namespace nimbar

#pragma once

// Small pieces the focus views share (not a public header).

#include <QString>
#include <QWidget>

#include <functional>

namespace nimbar {

class NimbarButton;
class NimbarModel;
struct NimbarTask;

// A bare column or row of widgets with the given spacing and no margins.
QWidget* focusColumn(int spacing, QWidget* parent = nullptr);
QWidget* focusRow(int spacing, QWidget* parent = nullptr);
// The panel's text button in the model's look, running `act` when pressed.
NimbarButton* focusButton(NimbarModel& model, const QString& text, bool primary, std::function<void()> act);
// The next step of the running round's task, or the line said without one.
QString focusRoundStep(const NimbarModel& model);
// Entry `step` of the task's step list, limited to its first and last.
QString focusStepText(const NimbarTask& task, long long step);

}  // namespace nimbar

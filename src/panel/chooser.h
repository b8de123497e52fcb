#pragma once

#include <QStringList>

#include <functional>

class QFileDialog;

namespace nimbar {

// Shows a file chooser without waiting for it and hands it the answer:
// `chosen` gets the selected files when the chooser is accepted with any.
// The chooser is modal for the application while it shows and deletes
// itself once answered.
void nimbarShowChooser(QFileDialog* dialog, std::function<void(const QStringList&)> chosen);

// The same over the notch panel while a controller runs: the panel stays
// open and the chooser above it until the chooser is answered.
void nimbarShowChooserOverPanel(QFileDialog* dialog, std::function<void(const QStringList&)> chosen);

}  // namespace nimbar

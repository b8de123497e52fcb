/*
 * Shows a file dialog without blocking and delivers its answer through callbacks. Both entry
 * points go through one helper; the panel variant also passes it the function that ends the
 * controller's modal interaction.
 */
#include "panel/chooser.h"

#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"

#include <QFileDialog>

namespace nimbar {

namespace {

void showAnswering(QFileDialog* dialog, std::function<void()> end, std::function<void(const QStringList&)> chosen) {
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, end = std::move(end), chosen = std::move(chosen)](int result) {
                     // Runs whatever the result, so a cancelled dialog also ends the interaction,
                     // and before `chosen`, which then works with the interaction already over.
                     if (end) end();
                     const QStringList files = dialog->selectedFiles();
                     if (result == QDialog::Accepted && !files.isEmpty() && chosen) chosen(files);
                     // Deferred because the dialog is still emitting the signal that led here.
                     dialog->deleteLater();
                   });
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
}

}  // namespace

void nimbarShowChooser(QFileDialog* dialog, std::function<void(const QStringList&)> chosen) {
  showAnswering(dialog, {}, std::move(chosen));
}

void nimbarShowChooserOverPanel(QFileDialog* dialog, std::function<void(const QStringList&)> chosen) {
  auto* controller = nimbarInstalledController();
  // Without a controller the end function is empty, and the helper skips it.
  showAnswering(dialog, controller ? controller->beginModalInteraction(dialog) : std::function<void()>(),
                std::move(chosen));
}

}  // namespace nimbar

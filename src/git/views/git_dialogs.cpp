#include "git/views/git_dialogs.h"

#include "git/engine/git_board.h"
#include "git/views/git_preview_window.h"

#include "core/language.h"
#include "panel/nimbar_install.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QTreeView>

namespace nimbar {

namespace {

// Runs a chooser over the panel when one is installed: the panel stays
// open and the chooser above it until it is answered.
int runChooser(QFileDialog& dialog) {
  auto* controller = nimbarInstalledController();
  if (!controller) return dialog.exec();
  int result = QDialog::Rejected;
  controller->withModalInteraction(&dialog, [&] { result = dialog.exec(); });
  return result;
}

}  // namespace

std::vector<std::string> GitFileDialogs::chooseFolders() {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setWindowTitle(LQ("选择一个或多个已有 Git 项目的文件夹", "Choose folders containing existing Git repositories"));
  dialog.setLabelText(QFileDialog::Accept, LQ("添加仓库", "Add Repositories"));
  // Several folders at once: the non-native dialog's views allow it.
  for (auto* view : dialog.findChildren<QAbstractItemView*>())
    if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  std::vector<std::string> out;
  if (runChooser(dialog) != QDialog::Accepted) return out;
  for (const QString& folder : dialog.selectedFiles()) out.push_back(QFile::encodeName(folder).toStdString());
  return out;
}

std::optional<std::string> GitFileDialogs::chooseSaveFile(const std::string& proposedName) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setWindowTitle(LQ("导出补丁", "Save as Patch"));
  dialog.selectFile(QString::fromStdString(proposedName));
  if (runChooser(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

void installGitViews(NimbarGitBoard& board, GitDialogs& dialogs) {
  board.views.showPreview = [](const std::string& title, const std::string& text, bool diff) {
    GitPreviewWindow::show(title, text, diff);
  };
  board.views.chooseFolders = [&dialogs] { return dialogs.chooseFolders(); };
  board.views.chooseSaveFile = [&dialogs](const std::string& name) { return dialogs.chooseSaveFile(name); };
  board.views.copyText = [](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  };
}

}  // namespace nimbar

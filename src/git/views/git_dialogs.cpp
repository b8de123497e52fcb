/*
 * Shows the folder and save choosers and connects them, the preview window and the clipboard to
 * the board's view hooks. The board calls a hook, the hook forwards to the chooser, and the answer
 * comes back later through the callback handed along. Chosen names are turned into file-system
 * bytes before they reach the callback.
 */
#include "git/views/git_dialogs.h"

#include "git/engine/git_board.h"
#include "git/views/git_preview_window.h"

#include "core/language.h"
#include "panel/chooser.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QTreeView>

namespace nimbar {

namespace {

// Encodes the name the way Qt does for file system calls, since the callers' paths are byte
// strings.
std::string encodedPath(const QString& file) { return QFile::encodeName(file).toStdString(); }

}  // namespace

void GitFileDialogs::chooseFolders(std::function<void(std::vector<std::string>)> done) {
  auto* dialog = new QFileDialog;
  // Must come before the search for views below: a native dialog has no Qt child views whose
  // selection mode could be changed.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setWindowTitle(LQ("选择一个或多个已有 Git 项目的文件夹", "Choose folders containing existing Git repositories"));
  dialog->setLabelText(QFileDialog::Accept, LQ("添加仓库", "Add Repositories"));
  // Several folders at once: the non-native dialog's views allow it.
  for (auto* view : dialog->findChildren<QAbstractItemView*>())
    if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  nimbarShowChooserOverPanel(dialog, [done = std::move(done)](const QStringList& folders) {
    std::vector<std::string> out;
    for (const QString& folder : folders) out.push_back(encodedPath(folder));
    // Calling an empty std::function would throw, so a caller without a callback is tolerated.
    if (done) done(std::move(out));
  });
}

void GitFileDialogs::chooseSaveFile(const std::string& proposedName,
                                    std::function<void(std::optional<std::string>)> done) {
  auto* dialog = new QFileDialog;
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setWindowTitle(LQ("导出补丁", "Save as Patch"));
  dialog->selectFile(QString::fromStdString(proposedName));
  nimbarShowChooserOverPanel(dialog, [done = std::move(done)](const QStringList& files) {
    // front() needs at least one entry, so this handler must not be called with an empty list.
    if (done) done(encodedPath(files.front()));
  });
}

void installGitViews(NimbarGitBoard& board, GitDialogs& dialogs) {
  board.views.showPreview = [](const std::string& title, const std::string& text, bool diff) {
    GitPreviewWindow::show(title, text, diff);
  };
  // The hook holds a reference to dialogs, not a copy.
  board.views.chooseFolders = [&dialogs](auto done) { dialogs.chooseFolders(std::move(done)); };
  board.views.chooseSaveFile = [&dialogs](const std::string& name, auto done) {
    dialogs.chooseSaveFile(name, std::move(done));
  };
  board.views.copyText = [](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  };
}

}  // namespace nimbar

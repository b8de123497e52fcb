/*
 * Shows a text or diff in a read-only window of its own and keeps a list of those open.
 * GitPreviewWindow::show creates a window, lists it and brings it to the front; closing takes it
 * off the list, and Qt then deletes it.
 */
#include "git/views/git_preview_window.h"

#include "git/views/git_scroll_views.h"

#include "git/engine/git_board.h"
#include "panel/controls/panel_font.h"

#include <QCloseEvent>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbar {

namespace {

// The pointers don't own their windows. closeEvent has to remove each one before Qt deletes it, or
// openWindows would hand out a dangling pointer.
std::vector<GitPreviewWindow*>& windows() {
  static std::vector<GitPreviewWindow*> open;
  return open;
}

// The colour of a diff line: added green, removed red, hunk header blue.
std::optional<QColor> diffLineColor(const QString& line) {
  if (line.startsWith('+')) return QColor(0x34, 0xC7, 0x59);
  if (line.startsWith('-')) return QColor(0xFF, 0x3B, 0x30);
  if (line.startsWith(QLatin1String("@@"))) return QColor(0x0A, 0x84, 0xFF);
  return std::nullopt;
}

// Offsets are positions in the document, where a line break counts as one. In "@@ -1", newline,
// "+ab", the first line covers 0 to 5 and the second 6 to 9.
void colourDiff(QTextEdit* view, const QString& text) {
  QTextCursor cursor(view->document());
  int offset = 0;
  for (const QString& line : text.split('\n')) {
    if (auto colour = diffLineColor(line)) {
      cursor.setPosition(offset);
      cursor.setPosition(offset + static_cast<int>(line.size()), QTextCursor::KeepAnchor);
      QTextCharFormat format;
      format.setForeground(*colour);
      cursor.mergeCharFormat(format);
    }
    offset += static_cast<int>(line.size()) + 1;
  }
}

}  // namespace

void gitConfigureScroll(QAbstractScrollArea* scroll) { gitOverlayProbe(scroll); }

GitPreviewWindow::GitPreviewWindow(const QString& title, const QString& text, bool diff) : text_(new QTextEdit(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setObjectName("nimbar-git-preview");
  setGeometry(180, 180, 760, 520);
  text_->setReadOnly(true);
  text_->setAcceptRichText(false);
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  text_->setFont(nimbarFont(12, QFont::Normal, NimbarFontDesign::Monospaced));
  text_->document()->setDocumentMargin(12);
  text_->setPlainText(text);
  text_->setAccessibleName(title);
  text_->setObjectName("nimbar-git-preview-text");
  gitConfigureScroll(text_);
  // Has to follow setPlainText, which replaces the document's content and its formats.
  if (diff) colourDiff(text_, text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
}

GitPreviewWindow* GitPreviewWindow::show(const std::string& title, const std::string& text, bool diff) {
  auto* window = new GitPreviewWindow(QString::fromStdString(title),
                                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), diff);
  windows().push_back(window);
  // Qualified, because the static show hides QWidget's.
  window->QWidget::show();
  window->raise();
  window->activateWindow();
  return window;
}

const std::vector<GitPreviewWindow*>& GitPreviewWindow::openWindows() { return windows(); }

void GitPreviewWindow::closeEvent(QCloseEvent* event) {
  auto& open = windows();
  const auto before = open.size();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  NimbarAuxiliaryWindow::closeEvent(event);
  // The size differs only if this window was still listed, so a repeated close event reports
  // nothing.
  if (open.size() != before && gitOnboardingEvent()) gitOnboardingEvent()("git-preview-close");
}

}  // namespace nimbar

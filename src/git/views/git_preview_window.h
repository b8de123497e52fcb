#pragma once

#include "panel/nimbar_panel_window.h"

#include <string>
#include <vector>

class QAbstractScrollArea;
class QTextEdit;

namespace nimbar {

// A separate read-only window for a long Git text (a file's diff, a file at
// HEAD, a stash's or commit's patch); diff lines are coloured. Each window
// lives until the user closes it. Main thread only.
class GitPreviewWindow : public NimbarAuxiliaryWindow {
  Q_OBJECT
 public:
  // Opens a new window (also for a text already shown). `text` is git's
  // bytes, decoded as UTF-8 with repair for display.
  static GitPreviewWindow* show(const std::string& title, const std::string& text, bool diff);
  // The windows open now, in the order they were opened.
  static const std::vector<GitPreviewWindow*>& openWindows();

  QTextEdit* textView() const { return text_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  GitPreviewWindow(const QString& title, const QString& text, bool diff);
  QTextEdit* text_;
};

// The Git tab's scrolling: the area's own bars off, one thin overlay bar
// over its trailing edge that shows while scrolling (kept after style
// changes).
void gitConfigureScroll(QAbstractScrollArea* scroll);

}  // namespace nimbar

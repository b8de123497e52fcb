#pragma once

#include <QTextEdit>

#include <memory>
#include <optional>

class QTextDocument;

namespace nimbar {

class NimbarModel;

// What a click on a link of rendered journal text does: a task link selects
// that task and shows the map; an http or https link (any case) opens in
// the browser; any other link does nothing. Shared by every view that shows
// rendered Markdown.
void journalOpenLink(NimbarModel& model, const QString& href);

// Read-only rendered journal text at a fixed layout width, selectable. A
// click on a link goes to journalOpenLink, a click on a picture opens its
// file. Links are drawn in the text colour. The caller sets the height.
class JournalText : public QTextEdit {
  Q_OBJECT
 public:
  // `width` none: the width of a journal row for the panel width preference.
  JournalText(std::shared_ptr<QTextDocument> rendered, NimbarModel& model, std::optional<double> width = std::nullopt,
              QWidget* parent = nullptr);

  // Shows new text; an equal text leaves the view (and its selection) alone.
  void setRendered(std::shared_ptr<QTextDocument> rendered);
  // The layout width in use.
  double layoutWidth() const;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void applyWidth();
  QString pictureFileAt(const QPoint& point) const;

  NimbarModel& model_;
  std::optional<double> width_;
  std::shared_ptr<QTextDocument> rendered_;
  QTextDocument* shown_ = nullptr;  // the copy on show, owned here
  QPoint pressedAt_;
};

}  // namespace nimbar

#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QDrag;

namespace nimbar {

// The application as a tile (its mark and name) that the user drags into a
// list of allowed applications. A draggable tile shows the open hand over
// its whole face; a press alone does nothing, the first movement with the
// button held starts the drag, which carries the application's own program
// file and shows a picture of the tile under the pointer. A drop outside
// the application that copied the file calls onDrop; a drop inside it, or
// one that was refused, does not. A tile that is not draggable is only a
// picture.
class NimbarAppTile : public QWidget {
  Q_OBJECT
 public:
  NimbarAppTile(const QString& name, bool draggable, QWidget* parent = nullptr);

  bool draggable() const { return draggable_; }
  std::function<void()> onDrop;
  // Runs the drag and answers what the destination did; the platform's
  // drag loop by default (tests replace it).
  std::function<Qt::DropAction(QDrag&)> runDrag;
  // The file a drag carries: the running program.
  static QUrl applicationUrl();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void startDrag();

  QString name_;
  bool draggable_;
  bool armed_ = false;  // pressed, and no drag since
  QPoint pressedAt_;
};

}  // namespace nimbar

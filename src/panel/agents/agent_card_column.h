#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace nimbar {

// A column of session rows and request cards that places them itself, top to
// bottom at its own width, each as high as it asks for that width, with a
// fixed spacing between them. Unlike a box layout, a child shown, hidden or
// grown in it is placed at the column's next pass (one a turn of the event
// loop, however many changed), and what changes inside one card never lays
// out the others or the window again on its own: hundreds of waiting
// requests' cards stay cheap to add, to fill and to refresh. While the
// column is hidden (the panel collapsed) its children's changes reach it
// not at all: it places them all again when it shows.
class AgentCardColumn : public QWidget {
 public:
  explicit AgentCardColumn(int spacing, QWidget* parent = nullptr);

  // The children shown, in this order (each made a child of the column and
  // shown unless it was hidden on purpose). Children left out are not
  // touched: the caller keeps or deletes them.
  void setWidgets(const std::vector<QWidget*>& widgets);
  std::vector<QWidget*> widgets() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Places the children at the column's width; `childrenChanged` asks the
  // parent's layout for the column's height again.
  void place(bool childrenChanged);

  std::vector<QPointer<QWidget>> widgets_;
  int spacing_;
  int placedHeight_ = -1;  // the height of the last pass's content
};

}  // namespace nimbar

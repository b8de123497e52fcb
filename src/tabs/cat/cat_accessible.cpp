/*
 * Registers a Qt accessibility factory that gives three cat widget classes, matched by meta-object
 * class name, the Graphic role, and returns null for other objects so that Qt's own lookup goes
 * on.
 */
#include "tabs/cat/cat_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace nimbar {

namespace {

QAccessibleInterface* catPicture(const QString& key, QObject* object) {
  static const QStringList pictures = {"nimbar::AgentCat", "nimbar::CatPixelPreview", "nimbar::CatPanelCat"};
  if (!pictures.contains(key) || !object || !object->isWidgetType()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

}  // namespace

void installCatPictureRole() {
  static const bool installed = [] {
    QAccessible::installFactory(catPicture);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbar

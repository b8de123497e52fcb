// What a screen reader finds on the map: the scene is a group holding one
// button per node, named by the task's title, with the actions "Press" (a
// click) and "DoubleClick". The buttons are made when first asked for and
// live as long as the scene.
#include "tabs/map/map_scene_view.h"

#include "tabs/map/map_actions.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace nimbar {

namespace {


// Stands for a node by its task id, not its position, so it stays with the task when the layout is
// reordered. Once the task leaves the layout or the scene is destroyed, it reports itself invalid
// and gives empty answers.
class NodeAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  NodeAccessible(NimbarMapScene* scene, std::string id) : scene_(scene), id_(std::move(id)) {}

  // Searched anew on each call, as the layout may have changed since the last one. The result is
  // -1 when the scene or the task is gone, so an index of 0 or more also proves that scene_ is
  // set.
  int index() const {
    if (!scene_) return -1;
    const auto& nodes = scene_->layout().nodes;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].task.id == id_) return int(i);
    return -1;
  }

  bool isValid() const override { return scene_ && index() >= 0; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return scene_ ? scene_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return scene_ ? QAccessible::queryAccessibleInterface(scene_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    const int i = index();
    if (i < 0 || t != QAccessible::Name) return {};
    return QString::fromStdString(scene_->layout().nodes[i].task.title);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const int i = index();
    if (i < 0) return {};
    // Clipped to the scene: a target at x -30 with width 40 is reported at x 0 with width 10. One
    // wholly outside comes out empty, which state() reports as offscreen.
    const QRect local = scene_->nodeTarget(scene_->layout().nodes[i]).toAlignedRect().intersected(scene_->rect());
    return QRect(scene_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    const int i = index();
    s.invisible = !scene_ || !scene_->isVisible() || i < 0;
    s.offscreen = s.invisible || rect().isEmpty();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the action interface is a second base class, whose address
    // differs from that of the object.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return {pressAction(), kDoubleClick}; }
  void doAction(const QString& name) override {
    const int i = index();
    if (i < 0) return;
    // The queued call holds its own guarded scene pointer and no reference to this object, so
    // either may be gone by the time it runs.
    QPointer<NimbarMapScene> scene = scene_;
    // Carried out on the main loop, after the bus has had its answer.
    QMetaObject::invokeMethod(
        scene_,
        [scene, name, i] {
          if (!scene) return;
          if (name == kDoubleClick)
            scene->doubleTapNode(i);
          else
            scene->tapNode(i);
        },
        Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<NimbarMapScene> scene_;
  std::string id_;
};

// Lists the nodes first, in layout order, then the scene's ordinary child widgets. With 3 nodes
// and 1 widget, childCount() is 4, child(3) is the widget's interface and indexOfChild() gives 3
// for it.
class SceneAccessible : public QAccessibleWidget {
 public:
  explicit SceneAccessible(NimbarMapScene* scene) : QAccessibleWidget(scene, QAccessible::Grouping) {}
  ~SceneAccessible() override {
    // Frees the node interfaces made by child(), including those whose tasks have since left the
    // layout.
    for (auto& [id, handle] : nodes_) QAccessible::deleteAccessibleInterface(handle);
  }

  NimbarMapScene* scene() const { return static_cast<NimbarMapScene*>(widget()); }
  int childCount() const override { return int(scene()->layout().nodes.size()) + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    const auto& nodes = scene()->layout().nodes;
    if (index < 0) return nullptr;
    if (index >= int(nodes.size())) return QAccessibleWidget::child(index - int(nodes.size()));
    const std::string& id = nodes[index].task.id;
    // Each id keeps one interface, so asking again yields the same pointer; indexOfChild() relies
    // on that when it compares.
    auto found = nodes_.find(id);
    if (found == nodes_.end()) {
      auto* node = new NodeAccessible(scene(), id);
      found = nodes_.emplace(id, QAccessible::registerAccessibleInterface(node)).first;
    }
    return QAccessible::accessibleInterface(found->second);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < int(scene()->layout().nodes.size()); ++i)
      if (this->child(i) == child) return i;
    const int widgetIndex = QAccessibleWidget::indexOfChild(child);
    return widgetIndex < 0 ? -1 : widgetIndex + int(scene()->layout().nodes.size());
  }

 private:
  // Mutable because child() is const yet adds an entry the first time a node is asked for.
  mutable std::map<std::string, QAccessible::Id> nodes_;
};

// Qt calls this with a class name, namespace included. A null result leaves the object to other
// factories.
QAccessibleInterface* mapAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("nimbar::NimbarMapScene") && object && object->isWidgetType())
    return new SceneAccessible(static_cast<NimbarMapScene*>(object));
  return nullptr;
}

}  // namespace

void nimbarUseMapAccessible() {
  // The static initialiser runs once, so repeated calls don't install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(mapAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbar

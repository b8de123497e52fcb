/*
 * Tells whether an input method is composing in a field. An event filter records it in a dynamic
 * property on tracked fields; multi-line editors are read from the layout of the block the cursor
 * is in.
 */
#include "panel/controls/marked_text.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVariant>

namespace nimbar {

namespace {

constexpr const char* kMarkedProperty = "nimbarMarkedText";

// Sees each input-method event before its field does: pre-edit text means
// a composition is under way; a commit or an empty pre-edit ends it.
class MarkedTextWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Focus loss clears the mark as well, so it cannot stay set on a field the user has left.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::InputMethod)
      watched->setProperty(kMarkedProperty, !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty());
    else if (event->type() == QEvent::FocusOut)
      watched->setProperty(kMarkedProperty, false);
    // Not consumed: the field still has to handle the event itself.
    return false;
  }
};

bool layoutComposes(const QTextCursor& cursor) {
  const QTextLayout* layout = cursor.block().layout();
  return layout && !layout->preeditAreaText().isEmpty();
}

}  // namespace

void nimbarTrackMarkedText(QWidget* field) {
  if (!field) return;
  // The field owns the watch, which goes when the field does.
  field->installEventFilter(new MarkedTextWatch(field));
}

bool nimbarHasMarkedText(const QWidget* field) {
  if (!field) return false;
  if (field->property(kMarkedProperty).toBool()) return true;
  if (auto* text = qobject_cast<const QTextEdit*>(field)) return layoutComposes(text->textCursor());
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return layoutComposes(plain->textCursor());
  return false;
}

}  // namespace nimbar

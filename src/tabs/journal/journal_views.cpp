/*
 * Plugs the journal into the panel: one function fills the view slots with factories, the other
 * points the controller's hooks at its model. The hooks hold that model by reference, so it must
 * outlive them.
 */
#include "tabs/journal/journal_views.h"

#include "tabs/journal/capture_field.h"

#include "model/journal_keys.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_controller.h"
#include "platform/key_layer.h"
#include "tabs/journal/journal_editor.h"
#include "tabs/journal/journal_tab.h"
#include "model/tabs.h"

#include <QApplication>
#include <QKeyEvent>

namespace nimbar {

void nimbarUseJournalViews(NimbarViewSlots& views) {
  views.tabs[nimbarJournalTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new NimbarJournalTab(model, parent); };
  // The focus tab hosts the capture field under its round.
  views.captureField = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new NimbarCaptureField(model, parent);
  };
}

void nimbarInstallJournalHooks(NimbarController& controller) {
  NimbarModel& model = controller.nimbarModel();
  auto& hooks = controller.hooks();
  hooks.insertJournalImage = [&model](const QByteArray& png) { model.insertJournalImage(png); };
  hooks.journalKey = [&model](QKeyEvent* key, bool) {
    // Keys are taken only while a JournalEditor has the focus. Returning false, here or for a key
    // without a stored code, leaves the key unclaimed.
    auto* editor = qobject_cast<JournalEditor*>(QApplication::focusWidget());
    if (!editor) return false;
    const auto code = storedKeyCode(key->key());
    if (!code) return false;
    return journalTabKey(model, *code, storedEventFlags(key->modifiers()), editor->composing(), !editor->isReadOnly());
  };
}

}  // namespace nimbar

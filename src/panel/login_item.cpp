/*
 * Keeps a switch in step with the system's login item without blocking the main thread. refresh()
 * and set() do the work on the serial queue and bring the answer back through onMain to publish(),
 * which signals only real changes. An answer counts only if no set() came after its request.
 */
#include "panel/login_item.h"

#include "core/main_queue.h"
#include "core/serial_queue.h"
#include "platform/login_item.h"

#include <QCoreApplication>
#include <QPointer>

namespace nimbar {

NimbarLoginItem::NimbarLoginItem(std::unique_ptr<LoginItem> item, std::filesystem::path program,
                                 QObject* parent)
    : QObject(parent),
      item_(std::move(item)),
      program_(std::move(program)),
      queue_(std::make_unique<SerialQueue>("zarn.nimbar.login-item")) {}

NimbarLoginItem::~NimbarLoginItem() = default;

NimbarLoginItem& NimbarLoginItem::shared() {
  static QPointer<NimbarLoginItem> instance;
  // The application owns the instance, so the QPointer turns null once it is deleted.
  if (!instance) {
    instance = new NimbarLoginItem(makeLoginItem(), QCoreApplication::applicationFilePath().toStdString(),
                                   QCoreApplication::instance());
  }
  return *instance;
}

void NimbarLoginItem::refresh() {
  QPointer<NimbarLoginItem> self(this);
  // Reads the counter without raising it: a refresh never outdates another request.
  const int asked = requests_;
  queue_->async([self, item = item_.get(), asked] {
    const bool on = item->enabled();
    onMain([self, asked, on] {
      if (self && self->requests_ == asked) self->publish(on, nullptr);
    });
  });
}

void NimbarLoginItem::set(bool on) {
  publish(on, nullptr);
  QPointer<NimbarLoginItem> self(this);
  const int asked = ++requests_;
  queue_->async([self, item = item_.get(), program = program_, on, asked] {
    const auto failure = on ? item->enable(program) : item->disable();
    // Read back even after a failure, so the switch returns to the real state.
    const bool now = item->enabled();
    onMain([self, asked, now, error = failure.value_or("")] {
      if (self && self->requests_ == asked) self->publish(now, &error);
    });
  });
}

void NimbarLoginItem::publish(bool enabled, const std::string* error) {
  bool moved = enabled != enabled_;
  enabled_ = enabled;
  // A null error, as from refresh(), keeps the last failure text.
  if (error && *error != error_) {
    error_ = *error;
    moved = true;
  }
  if (moved) emit changed();
}

}  // namespace nimbar

/*
 * Pauses a listening socket's notifier when descriptors run out, with a one-shot timer that calls
 * back to resume it.
 */
#include "core/accept_wait.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

namespace nimbar {

bool acceptLacksDescriptor(int error) { return error == EMFILE || error == ENFILE; }

void waitBeforeAccepting(QSocketNotifier& notifier, std::function<void()> resume) {
  notifier.setEnabled(false);
  QTimer::singleShot(kAcceptWaitMs, &notifier, std::move(resume));
}

}  // namespace nimbar

#pragma once

#include <functional>

class QSocketNotifier;

namespace nimbar {

// How long a listener out of descriptors waits before it accepts again.
inline constexpr int kAcceptWaitMs = 50;

// Whether accept() failed for want of a descriptor (errno EMFILE or ENFILE).
bool acceptLacksDescriptor(int error);

// Out of descriptors, the connection stays in the listening socket's backlog
// and the socket stays readable, so a notifier left on would fire again at
// once and spin a core. Switches `notifier` off; after kAcceptWaitMs,
// `resume` runs on the notifier's thread (not once the notifier is gone) and
// switches it on again when it wants to accept.
void waitBeforeAccepting(QSocketNotifier& notifier, std::function<void()> resume);

}  // namespace nimbar

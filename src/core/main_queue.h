#pragma once

#include <functional>

namespace nimbar {

// Runs `work` on the main thread's event loop, after what is already queued.
// Safe from any thread; needs a QCoreApplication.
void onMain(std::function<void()> work);

// True on the thread that owns the QCoreApplication.
bool isMainThread();

}  // namespace nimbar

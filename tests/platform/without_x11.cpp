/*
 * Calls the platform services one after another where no X11 is present; what returns a value must
 * refuse, and the void calls only have to return.
 */
#include "without_x11.h"

#include "platform/activation.h"
#include "platform/hot_keys.h"
#include "platform/key_layer.h"
#include "platform/pointer_watch.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace nimbar::test {

void expectNoX11Services(QWindow* ours) {
  auto watch = makePointerWatch();
  EXPECT_FALSE(watch->start({.moved = [](QPointF) {}, .pressed = {}}));
  EXPECT_FALSE(watch->seesPresses());
  watch->stop();

  auto keys = makeHotKeys();
  EXPECT_FALSE(keys->available());
  EXPECT_FALSE(keys->registerKey(1, kKeySpace, hotKeyOption));
  EXPECT_FALSE(keys->registered(1));
  // Unregistering a key whose registration was refused has to be harmless.
  keys->unregisterKey(1);

  auto activation = makeActivation();
  EXPECT_EQ(activation->activeWindow(), std::nullopt);
  EXPECT_FALSE(activation->exists({42, 1}));
  activation->yield({42, 1});
  // ours may be null, as it is in the test without a GUI application.
  activation->activate(ours);
}

}  // namespace nimbar::test

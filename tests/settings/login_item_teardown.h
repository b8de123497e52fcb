#pragma once

namespace nimbar::test {
// Drops the shared login item (made by the General page) before the
// application goes: destroyed with the application it hangs in its queue's
// shutdown.
void dropLoginItemBeforeExit();
}  // namespace nimbar::test

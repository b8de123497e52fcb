#include "core/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nimbar {
namespace {

// Sets an environment variable for the scope, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Xdg, AbsoluteVariablesElseTheStandardPlaces) {
  const std::filesystem::path home = "/home/someone";
  {
    ScopedVariable config("XDG_CONFIG_HOME", "/elsewhere/config");
    ScopedVariable data("XDG_DATA_HOME", "relative/data");
    ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    ScopedVariable dirs("XDG_DATA_DIRS", "/opt/share:relative::/usr/share");
    EXPECT_EQ(xdgConfigHome(home), "/elsewhere/config");
    EXPECT_EQ(xdgDataHome(home), "/home/someone/.local/share");  // a relative value is ignored
    EXPECT_EQ(xdgRuntimeDir(), std::filesystem::path("/run/user/1000"));
    EXPECT_EQ(xdgDataDirs(), (std::vector<std::filesystem::path>{"/opt/share", "/usr/share"}));
  }
  {
    ScopedVariable config("XDG_CONFIG_HOME", "");
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    ScopedVariable runtime("XDG_RUNTIME_DIR", "run");
    ScopedVariable dirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(xdgConfigHome(home), "/home/someone/.config");
    EXPECT_EQ(xdgDataHome(home), "/home/someone/.local/share");
    EXPECT_EQ(xdgRuntimeDir(), std::nullopt);
    EXPECT_EQ(xdgDataDirs(), (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
  }
}

}  // namespace
}  // namespace nimbar

#pragma once

#include <optional>
#include <string>

namespace nimbar {

// The texts a host hands to the permission guide.
struct PermissionGuideTexts {
  std::string title;
  std::string hint;
  std::string appName;
  std::optional<std::string> permission;
  std::string done;
  std::string granted;
  std::string close;
};

// Decodes the guide's JSON: every key but "permission" is a required
// string, "permission" a string or null; other keys are ignored.
std::optional<PermissionGuideTexts> permissionGuideTextsFrom(const std::string& json);

// The application name the guide's texts use; "Zarn Nimbar" once the
// library is loaded.
std::string& nativePermissionAppName();

}  // namespace nimbar

/*
 * Decodes the JSON a host passes for the permission guide into typed texts, all or nothing, and
 * holds the application name as one process-wide string that callers can change through the
 * returned reference.
 */
#include "onboarding/permissions/permission_guide_texts.h"
#include "core/json/json_read.h"

#include <nlohmann/json.hpp>

namespace nimbar {

namespace {

// Leaves `out` untouched on failure; an empty string counts as present.
bool readString(const nlohmann::json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<PermissionGuideTexts> permissionGuideTextsFrom(const std::string& json) {
  // A failed parse becomes a JSON null, which the object check rejects along with arrays and plain
  // values.
  const auto object = parseJson(json).value_or(nlohmann::json());
  if (!object.is_object()) return std::nullopt;
  PermissionGuideTexts texts;
  const bool complete = readString(object, "title", texts.title) && readString(object, "hint", texts.hint) &&
                        readString(object, "appName", texts.appName) && readString(object, "done", texts.done) &&
                        readString(object, "granted", texts.granted) && readString(object, "close", texts.close);
  if (!complete) return std::nullopt;
  const auto permission = object.find("permission");
  // A missing key and null both leave the field unset, but a number here rejects all the texts.
  if (permission != object.end() && !permission->is_null()) {
    if (!permission->is_string()) return std::nullopt;
    texts.permission = permission->get<std::string>();
  }
  return texts;
}

std::string& nativePermissionAppName() {
  static std::string name = "Zarn Nimbar";
  return name;
}

}  // namespace nimbar

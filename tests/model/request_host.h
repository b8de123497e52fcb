#pragma once

#include "held_connection.h"
#include "model_host.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbar::test {

// A model with in-panel approvals whose alerts are written into `trace`
// ("sound <cue>", "push <body>"), and the held connections of the requests it
// was given.
struct RequestHost {
  RequestHost();

  // A hook envelope around `payload`.
  static nlohmann::json envelope(const nlohmann::json& payload, const std::string& source = "claude",
                                 const std::string& mode = "wait");
  // A "PermissionRequest" payload.
  static nlohmann::json permission(const std::string& tool, const nlohmann::json& input = nlohmann::json::object(),
                                   const std::string& session = "s1");
  // Hands the model one held request; the connection stays here.
  HeldConnection& ask(const nlohmann::json& payload, const std::string& source = "claude");
  // Applies an ordinary hook event of session "s1" unless `payload` names one.
  void event(const std::string& name, nlohmann::json payload = nlohmann::json::object(),
             const std::string& source = "claude");

  std::shared_ptr<AgentPendingRequest> request(size_t index = 0) const;
  const AgentSession* session(const std::string& id = "s1") const;
  void setPref(const std::function<void(NimbarPreferences&)>& change);
  int count(const std::string& entry) const;

  ModelHost host;
  NimbarModel& model;
  std::vector<std::string> trace;
  std::vector<std::unique_ptr<HeldConnection>> held;
};

}  // namespace nimbar::test

/*
 * Converts a fallback policy to its stored word and back without loss; a missing text equals
 * neither word and so ends up as ask.
 */
#include "git/engine/git_prompt.h"

namespace nimbar {

std::string gitFallbackPolicyRaw(GitFallbackPolicy policy) {
  switch (policy) {
    case GitFallbackPolicy::always: return "always";
    case GitFallbackPolicy::never: return "never";
    case GitFallbackPolicy::ask: break;
  }
  return "ask";
}

GitFallbackPolicy gitStoredPolicy(const std::optional<std::string>& stored) {
  if (stored == "always") return GitFallbackPolicy::always;
  if (stored == "never") return GitFallbackPolicy::never;
  return GitFallbackPolicy::ask;
}

}  // namespace nimbar

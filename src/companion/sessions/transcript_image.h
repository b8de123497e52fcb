#pragma once

#include "companion/sessions/session_seams.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// A picture the session's own transcript shows as a Markdown image link,
// as "data:image/png;base64,..." scaled to at most 1600 pixels on its
// longer side; none for every refusal: a reference over 8192 bytes or
// beginning "//", one no user, assistant, next-step or plan item shows as
// an image link, a non-file URL or a file URL with a host other than
// "localhost", a relative path without a working folder, an extension that
// is not a picture's, anything but a regular file of 1 byte to 20 MiB, a
// picture that does not decode, or a PNG over 10 MiB. Blocking.
std::optional<std::string> agentTranscriptImage(const std::string& reference,
                                                const std::vector<bridgeseam::AgentTranscriptItem>& items,
                                                const std::string& cwd);

// The picture file extensions accepted, lower case.
const std::vector<std::string>& agentImageExtensionList();

}  // namespace nimbar

/*
 * Wraps the embedded bytes in a view, uncopied; the explicit size replaces a terminating zero.
 */
#include "agents/hooks/hook_script.h"

#include "agentHookScriptBytes_bytes.h"

namespace nimbar {

const std::string_view agentHookScript(reinterpret_cast<const char*>(agentHookScriptBytes),
                                       agentHookScriptBytesSize);

}  // namespace nimbar

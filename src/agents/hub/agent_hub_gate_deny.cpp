// The gate's deny for a gated call the panel cannot hold: past one of the
// hub's limits, a gate's empty answer would let the call run unasked.
#include "agents/hub/agent_hub.h"

#include "agents/hub/envelope_buffer.h"
#include "agents/hub/reply_channel.h"
#include "agents/requests/agent_sources.h"
#include "agents/requests/answer_body.h"
#include "core/language.h"
#include "core/log.h"

#include <sys/socket.h>

namespace nimbar {

// With the danger guard on, a connection given up before its envelope was
// whole whose first bytes name mode "gate" and a gate source gets the gate's
// deny: a gate's empty answer would let the call run unasked. True when it
// did.
bool AgentHub::deniesUnfinishedGate(int connection, AgentEnvelopeBuffer& buffer, Limit limit) {
  if (buffer.leadingMode() != "gate" || !dangerGuard()) return false;
  const auto source = buffer.leadingSource();
  if (!source || !agentGateSources().count(*source)) return false;
  denyGate(connection, *source, limit);
  return true;
}

// Answers a gated call the panel cannot hold with its gate's deny and the
// reason, and logs which limit it met: the first time, then at every
// doubling.
void AgentHub::denyGate(int connection, const std::string& source, Limit limit) {
  std::string reason;
  const char* where = "";
  switch (limit) {
    case Limit::reserve:
      reason = L("Zarn Nimbar 已拒绝：面板此刻无法再保留待批准的调用（打开的文件描述符太多）",
                 "Denied by Zarn Nimbar: the panel cannot hold another call for approval right now "
                 "(too many open file descriptors)");
      where = "the descriptor reserve left no room to hold it";
      break;
    case Limit::heldBack:
      reason = L("Zarn Nimbar 已拒绝：面板此刻无法再保留待批准的调用（等待处理的调用太多）",
                 "Denied by Zarn Nimbar: the panel cannot hold another call for approval right now "
                 "(too many calls waiting for it)");
      where = "what waits for the main thread filled its bound";
      break;
    case Limit::sizeCap:
      reason = L("Zarn Nimbar 已拒绝：此调用超过面板可读取的 8 MiB，无法保留待批准",
                 "Denied by Zarn Nimbar: the call is larger than the 8 MiB the panel reads, so it cannot be "
                 "held for approval");
      where = "its envelope passed the 8 MiB cap";
      break;
    case Limit::silence:
      reason = L("Zarn Nimbar 已拒绝：此调用未发送完整便停顿了 1 秒，无法保留待批准",
                 "Denied by Zarn Nimbar: the call stopped arriving for 1 second before it was complete, so it "
                 "cannot be held for approval");
      where = "its sender fell silent for 1 s before the envelope was whole";
      break;
    case Limit::unfinishedBytes:
      reason = L("Zarn Nimbar 已拒绝：面板此刻正在读取的未完成调用太多，无法保留此调用待批准",
                 "Denied by Zarn Nimbar: the panel is reading too many unfinished calls right now, so it cannot "
                 "hold this one for approval");
      where = "it gave way to the bound on unfinished bytes";
      break;
    case Limit::descriptorCeiling:
      reason = L("Zarn Nimbar 已拒绝：面板此刻无法读取此调用（打开的文件描述符太多）",
                 "Denied by Zarn Nimbar: the panel cannot read this call right now (too many open file "
                 "descriptors)");
      where = "it gave way at the descriptor ceiling";
      break;
  }
  agentWriteAll(connection, agentDecision(false, source, std::nullopt, std::nullopt, reason) + "\n");
  ::shutdown(connection, SHUT_WR);  // the answer is whole
  const std::uint64_t denied = ++gatesDenied_[limit];
  if ((denied & (denied - 1)) == 0)
    logLine(logHub(), "agent socket: a gated " + source + " call was denied, not held: " + where + " (" +
                          std::to_string(denied) + " so far)");
}

}  // namespace nimbar

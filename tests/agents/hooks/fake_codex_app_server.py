#!/usr/bin/env python3
# Stands in for `codex app-server`: answers one JSON object a line, as told
# by scenario.json in its working folder, and logs every message it reads to
# requests.jsonl there. A trust write goes to .codex/config.toml.
import json
import signal
import sys

# The client closes our input and then asks us to stop: read to the end of
# the input first, so the log holds every message the client wrote.
signal.signal(signal.SIGTERM, signal.SIG_IGN)

scenario = json.load(open("scenario.json"))
if scenario.get("exit"):
    sys.exit(0)
lists = scenario.get("lists", [[]])
listed = 0


def write(*messages):
    sys.stdout.write("".join(m if isinstance(m, str) else json.dumps(m) + "\n" for m in messages))
    sys.stdout.flush()


for line in sys.stdin:
    message = json.loads(line)
    with open("requests.jsonl", "a") as log:
        log.write(line)
    if "id" not in message:
        continue
    answer = {"id": message["id"], "result": {}}
    method = message["method"]
    if method == "initialize" and "initError" in scenario:
        answer = {"id": message["id"], "error": scenario["initError"]}
    elif method == "config/batchWrite":
        # Trust is kept where Codex keeps it: config.toml in .codex.
        with open(".codex/config.toml", "a") as config:
            for key, value in message["params"]["edits"][0]["value"].items():
                config.write('[hooks.state."%s"]\ntrusted_hash = "%s"\n' % (key, value["trusted_hash"]))
    elif method == "hooks/list":
        answer["result"] = {"data": [{"cwd": message["params"]["cwds"][0], "hooks": lists[min(listed, len(lists) - 1)]}]}
        listed += 1
    noise = []
    if scenario.get("noise"):
        noise = ["not json\n", {"method": "note", "params": {}}, {"id": 999, "result": {"x": 1}}, "[1,2]\n"]
    if method == "initialize" and scenario.get("early"):
        # The hooks/list answer arrives together with the handshake's.
        early = {"id": 2, "result": {"data": [{"hooks": lists[0]}]}}
        listed += 1
        write(*noise, answer, early)
        continue
    write(*noise, answer)

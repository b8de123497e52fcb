#!/usr/bin/env python3
"""A loopback stand-in for the model APIs of Claude Code, Codex and Gemini CLI.

Every conversation gets two answers: while no tool result has come back, the
model asks the tool's shell tool to run COMMAND; once a tool result is in the
conversation it answers with TEXT. Requests that offer no shell tool (titles,
summaries, checks) get TEXT at once. Speaks the Anthropic Messages API
(plain and streamed), the OpenAI Responses API (streamed) and the Gemini API
(generateContent and streamGenerateContent).

Prints the port it listens on as the first line of standard output, then
serves until it is killed. With --log, appends one JSON line per request
(method, path, body) to that file.
"""

import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Names of the shell tool each client offers the model.
ANTHROPIC_SHELL = ("Bash",)
OPENAI_SHELL = ("shell_command", "shell", "exec_command", "local_shell")
GEMINI_SHELL = ("run_shell_command",)


def sse(events):
    """Server-sent events; each event is (name or None, object)."""
    out = []
    for name, data in events:
        if name:
            out.append("event: %s\n" % name)
        out.append("data: %s\n\n" % json.dumps(data, separators=(",", ":")))
    return "".join(out).encode()


class Script:
    def __init__(self, command, text):
        self.command = command
        self.text = text
        self.lock = threading.Lock()
        self.serial = 0

    def next_id(self):
        with self.lock:
            self.serial += 1
            return self.serial


# ---- Anthropic Messages API -------------------------------------------------

def anthropic_tool(body):
    names = [t.get("name") for t in body.get("tools") or [] if isinstance(t, dict)]
    return next((n for n in ANTHROPIC_SHELL if n in names), None)


def anthropic_has_result(body):
    for message in body.get("messages") or []:
        content = message.get("content")
        if isinstance(content, list):
            if any(isinstance(b, dict) and b.get("type") == "tool_result" for b in content):
                return True
    return False


def anthropic_answer(script, body):
    serial = script.next_id()
    tool = anthropic_tool(body)
    if tool and not anthropic_has_result(body):
        block = {"type": "tool_use", "id": "toolu_fake%04d" % serial, "name": tool,
                 "input": {"command": script.command, "description": "Run a command"}}
        stop = "tool_use"
    else:
        block = {"type": "text", "text": script.text}
        stop = "end_turn"
    message = {"id": "msg_fake%04d" % serial, "type": "message", "role": "assistant",
               "model": body.get("model", "fake"), "content": [block],
               "stop_reason": stop, "stop_sequence": None,
               "usage": {"input_tokens": 12, "output_tokens": 6,
                         "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0}}
    if not body.get("stream"):
        return "application/json", json.dumps(message).encode()
    start = dict(message, content=[], stop_reason=None,
                 usage=dict(message["usage"], output_tokens=1))
    if block["type"] == "tool_use":
        opening = dict(block, input={})
        delta = {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}
    else:
        opening = {"type": "text", "text": ""}
        delta = {"type": "text_delta", "text": block["text"]}
    events = [
        ("message_start", {"type": "message_start", "message": start}),
        ("content_block_start", {"type": "content_block_start", "index": 0,
                                 "content_block": opening}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": delta}),
        ("content_block_stop", {"type": "content_block_stop", "index": 0}),
        ("message_delta", {"type": "message_delta",
                           "delta": {"stop_reason": stop, "stop_sequence": None},
                           "usage": {"output_tokens": 6}}),
        ("message_stop", {"type": "message_stop"}),
    ]
    return "text/event-stream", sse(events)


# ---- OpenAI Responses API ---------------------------------------------------

def openai_tool(body):
    names = []
    for tool in body.get("tools") or []:
        if isinstance(tool, dict):
            names.append(tool.get("name") or tool.get("type"))
    return next((n for n in OPENAI_SHELL if n in names), None)


def openai_has_result(body):
    items = body.get("input")
    if not isinstance(items, list):
        return False
    return any(isinstance(i, dict) and str(i.get("type", "")).endswith("_output") for i in items)


def openai_arguments(tool, command):
    if tool == "shell":
        return {"command": ["bash", "-lc", command]}
    if tool == "exec_command":
        return {"cmd": command}
    return {"command": command}


def openai_answer(script, body):
    serial = script.next_id()
    tool = openai_tool(body)
    response_id = "resp_fake%04d" % serial
    if tool and not openai_has_result(body):
        item = {"type": "function_call", "id": "fc_fake%04d" % serial,
                "call_id": "call_fake%04d" % serial, "name": tool,
                "arguments": json.dumps(openai_arguments(tool, script.command)),
                "status": "completed"}
    else:
        item = {"type": "message", "id": "msg_fake%04d" % serial, "role": "assistant",
                "status": "completed",
                "content": [{"type": "output_text", "text": script.text, "annotations": []}]}
    usage = {"input_tokens": 12, "input_tokens_details": {"cached_tokens": 0},
             "output_tokens": 6, "output_tokens_details": {"reasoning_tokens": 0},
             "total_tokens": 18}
    response = {"id": response_id, "object": "response", "status": "in_progress",
                "model": body.get("model", "fake"), "output": []}
    events = [("response.created", {"type": "response.created", "response": response}),
              ("response.output_item.added", {"type": "response.output_item.added",
                                              "output_index": 0, "item": item})]
    if item["type"] == "message":
        events.append(("response.output_text.delta", {
            "type": "response.output_text.delta", "item_id": item["id"], "output_index": 0,
            "content_index": 0, "delta": script.text}))
    events += [
        ("response.output_item.done", {"type": "response.output_item.done",
                                       "output_index": 0, "item": item}),
        ("response.completed", {"type": "response.completed",
                                "response": dict(response, status="completed",
                                                 output=[item], usage=usage)}),
    ]
    return "text/event-stream", sse(events)


# ---- Gemini API -------------------------------------------------------------

def gemini_tool(body):
    for group in body.get("tools") or []:
        for decl in (group or {}).get("functionDeclarations") or []:
            if decl.get("name") in GEMINI_SHELL:
                return decl["name"]
    return None


def gemini_has_result(body):
    for content in body.get("contents") or []:
        for part in (content or {}).get("parts") or []:
            if isinstance(part, dict) and "functionResponse" in part:
                return True
    return False


def schema_example(schema):
    """The smallest value that satisfies a JSON schema (Gemini's or standard)."""
    if not isinstance(schema, dict):
        return "ok"
    if schema.get("enum"):
        return schema["enum"][0]
    kind = str(schema.get("type", "object")).lower()
    if kind == "object":
        props = schema.get("properties") or {}
        return {k: schema_example(v) for k, v in props.items()
                if k in (schema.get("required") or props)}
    if kind == "array":
        return []
    if kind in ("integer", "number"):
        return max(1, schema.get("minimum", 1))
    if kind == "boolean":
        return False
    return "ok"


def gemini_answer(script, body, stream):
    tool = gemini_tool(body)
    config = body.get("generationConfig") or {}
    schema = config.get("responseJsonSchema") or config.get("responseSchema")
    if config.get("responseMimeType") == "application/json":
        part = {"text": json.dumps(schema_example(schema))}
    elif tool and not gemini_has_result(body):
        part = {"functionCall": {"name": tool, "args": {"command": script.command,
                                                        "description": "Run a command"}}}
    else:
        part = {"text": script.text}
    reply = {"candidates": [{"content": {"role": "model", "parts": [part]},
                             "finishReason": "STOP", "index": 0}],
             "usageMetadata": {"promptTokenCount": 12, "candidatesTokenCount": 6,
                               "totalTokenCount": 18},
             "modelVersion": "fake"}
    if stream:
        return "text/event-stream", sse([(None, reply)])
    return "application/json", json.dumps(reply).encode()


# ---- HTTP -------------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script = None
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def record(self, body):
        if not self.log_path:
            return
        line = json.dumps({"method": self.command, "path": self.path, "body": body})
        with self.log_lock, open(self.log_path, "a") as log:
            log.write(line + "\n")

    def send(self, status, kind, data):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.record(None)
        path = self.path.split("?")[0]
        if path.endswith("/models"):
            self.send(200, "application/json", json.dumps({"data": [], "models": []}).encode())
        else:
            self.send(404, "application/json", b'{"error":{"message":"not found"}}')

    def do_HEAD(self):
        self.send(200, "text/plain", b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw or b"{}")
        except ValueError:
            body = {"unparsed": raw.decode("utf-8", "replace")}
        self.record(body)
        path = self.path.split("?")[0]
        if path.endswith("/messages/count_tokens"):
            answer = ("application/json", b'{"input_tokens":12}')
        elif path.endswith("/messages"):
            answer = anthropic_answer(self.script, body)
        elif path.endswith("/responses"):
            answer = openai_answer(self.script, body)
        elif ":streamGenerateContent" in path:
            answer = gemini_answer(self.script, body, stream=True)
        elif ":generateContent" in path:
            answer = gemini_answer(self.script, body, stream=False)
        elif ":countTokens" in path:
            answer = ("application/json", b'{"totalTokens":12}')
        else:
            self.send(404, "application/json", b'{"error":{"message":"not found"}}')
            return
        self.send(200, *answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--command", default="echo hi")
    parser.add_argument("--text", default="All done.")
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.script = Script(args.command, args.text)
    Handler.log_path = args.log
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

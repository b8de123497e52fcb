import json
import os
import shutil
import tempfile

PLAN = json.loads(r'''@PLAN@''')
MARKER = PLAN.get("marker") or "zarn-nimbar-hook"


def read_settings(path):
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as source:
        text = source.read().strip()
    settings = json.loads(text) if text else {}
    if not isinstance(settings, dict):
        raise ValueError("the settings are not a JSON object")
    backup = path + ".zarn-nimbar.bak"
    if not os.path.exists(backup):
        shutil.copyfile(path, backup)
    return settings


def without_ours(hooks):
    for event in list(hooks):
        kept = []
        for group in hooks[event]:
            mine = [h for h in group.get("hooks", []) if MARKER not in h.get("command", "")]
            if mine or "hooks" not in group:
                copy = dict(group)
                copy["hooks"] = mine
                kept.append(copy)
        if kept:
            hooks[event] = kept
        else:
            del hooks[event]


def write_settings(path, settings):
    target = os.path.realpath(path)
    folder = os.path.dirname(target)
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(target):
        mode = os.stat(target).st_mode & 0o7777
    else:
        mask = os.umask(0)
        os.umask(mask)
        mode = 0o666 & ~mask
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".zarn-nimbar-")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            json.dump(settings, out, indent=2, sort_keys=True, ensure_ascii=False)
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def merge(name, entries):
    # One short line on failure, so that the status the user sees names the
    # file and the error rather than the start of a traceback.
    try:
        merge_into(os.path.join(HOME, name), entries)
    except Exception as error:
        raise SystemExit("~/%s: %s: %s" % (name, type(error).__name__, error))


def merge_into(path, entries):
    settings = read_settings(path)
    hooks = settings.get("hooks") or {}
    without_ours(hooks)
    for entry in entries:
        group = {"hooks": [{"type": "command", "command": entry["command"], "timeout": entry["timeout"]}]}
        if "matcher" in entry:
            group["matcher"] = entry["matcher"]
        hooks.setdefault(entry["event"], []).append(group)
    settings["hooks"] = hooks
    write_settings(path, settings)


HOME = os.path.expanduser("~")
merge(".claude/settings.json", PLAN.get("claude", []))
if os.path.isdir(os.path.join(HOME, ".codex")):
    merge(".codex/hooks.json", PLAN.get("codex", []))

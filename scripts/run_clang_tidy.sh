#!/usr/bin/env bash
# Runs clang-tidy 15 with the tree's .clang-tidy over every C++ source file of the tree, two files at a time:
#   scripts/run_clang_tidy.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
# (build/ unless given; configured and built, for the generated headers). The Windows-only sources are checked with the
# flags of the Windows build (build-windows/ when it is there), for MinGW's target and its C++ headers.
# The sources come from the build's compile_commands.json; the fuzz targets, which only the clang build of fuzz/
# compiles, are checked with the flags of that build's libraries (standard C++, the tree as include path; those over
# Qt Core with the flags of the control parsers' json_body.cpp). A source
# file of the tree that neither compiles is an error, so that nothing goes unchecked unseen. Fails on any finding
# and lists them all as "file:line: check" at the end, with the time taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tidy=${CLANG_TIDY:-clang-tidy-15}
jobs=${TIDY_JOBS:-2}
database=$build/compile_commands.json
windows_build=${2:-$root/build-windows}
windows_database=$windows_build/compile_commands.json
# The files to check come from git, which lists the tree's sources.
if ! command -v git >/dev/null; then
    echo "clang-tidy: git is not installed, so the tree's files cannot be listed (scripts/bootstrap.sh installs it)" >&2
    exit 1
fi
if ! reason=$(git -C "$root" rev-parse --show-toplevel 2>&1 >/dev/null); then
    echo "clang-tidy: $root is not a git work tree, so its files cannot be listed: $reason" >&2
    exit 1
fi
if [ ! -f "$database" ]; then
    echo "no $database: configure and build $build first" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One database for the run: the build's entries for files of the tree (not the build's generated sources), and an
# entry for each fuzz target. Also lists the files to check, and fails naming a tracked source in neither.
python3 - "$database" "$root" "$work" "$windows_database" <<'PY'
import json, os, re, subprocess, sys

database, root, work, windows_database = sys.argv[1:5]
with open(database) as f:
    entries = json.load(f)
tracked = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard", "*.cpp"],
                         check=True, capture_output=True, text=True).stdout.split()
tracked = [os.path.join(root, path) for path in tracked if os.path.exists(os.path.join(root, path))]
if not tracked:
    print(f"clang-tidy: git lists no .cpp file in {root}, so there is nothing to check", file=sys.stderr)
    sys.exit(1)
tree = set(tracked)
kept, seen = [], set()
for entry in entries:
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path in tree and path not in seen:
        seen.add(path)
        kept.append(entry)
# The fuzz targets of the control parsers use Qt Core: they are checked with the flags of the parsers' own file.
qt_flags_of = os.path.join(root, "control/json/json_body.cpp")
qt_entry = next((e for e in kept if os.path.normpath(os.path.join(e["directory"], e["file"])) == qt_flags_of), None)
for path in tracked:
    if path.startswith(os.path.join(root, "fuzz") + os.sep) and path not in seen:
        seen.add(path)
        with open(path, encoding="utf-8") as source:
            uses_qt = re.search(r'^#include [<"](Q|fuzz/control_fuzz\.h)', source.read(), re.MULTILINE)
        if uses_qt and qt_entry is not None:
            entry = dict(qt_entry)
            entry["file"] = path
            if "arguments" in entry:
                entry["arguments"] = [path if a == qt_entry["file"] else a for a in entry["arguments"]]
            if "command" in entry:
                entry["command"] = entry["command"].replace(qt_entry["file"], path)
            entry.pop("output", None)
            kept.append(entry)
        else:
            kept.append({"directory": root, "file": path,
                         "arguments": ["clang++", "-std=c++20", "-I" + root, "-c", path]})
# A platform's alternative to a file this build compiles (the service manager without libsystemd) is checked with the
# flags of the file it stands in for.
alternatives = {"platform/service_manager_none.cpp": "platform/service_manager_systemd.cpp",
                "platform/service_manager_systemd.cpp": "platform/service_manager_none.cpp"}
by_path = {os.path.normpath(os.path.join(e["directory"], e["file"])): e for e in kept}
for path, stand_in in alternatives.items():
    path, stand_in = os.path.join(root, path), os.path.join(root, stand_in)
    if path in tree and path not in seen and stand_in in by_path:
        entry = dict(by_path[stand_in])
        entry["file"] = path
        if "arguments" in entry:
            entry["arguments"] = [path if a.endswith(os.path.basename(stand_in)) else a for a in entry["arguments"]]
        if "command" in entry:
            entry["command"] = entry["command"].replace(by_path[stand_in]["file"], path)
        entry.pop("output", None)
        seen.add(path)
        kept.append(entry)
# The Windows-only sources with the Windows build's flags: clang for MinGW's target, on MinGW's own C++ headers,
# which clang does not find from the cross compiler's name.
if os.path.exists(windows_database):
    mingw = "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++"
    mingw_flags = ["--target=x86_64-w64-mingw32", "-nostdinc++", "-isystem" + mingw,
                   "-isystem" + mingw + "/x86_64-w64-mingw32", "-isystem" + mingw + "/backward"]
    with open(windows_database) as f:
        for entry in json.load(f):
            path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            if path in tree and path not in seen:
                seen.add(path)
                entry = dict(entry)
                if "arguments" in entry:
                    entry["arguments"] = entry["arguments"][:1] + mingw_flags + entry["arguments"][1:]
                else:
                    compiler, rest = entry["command"].split(" ", 1)
                    entry["command"] = " ".join([compiler] + mingw_flags + [rest])
                kept.append(entry)
missing = sorted(os.path.relpath(path, root) for path in tree - seen)
if missing:
    for path in missing:
        print(f"{path}: compiled by no target of the build, so not checked", file=sys.stderr)
    sys.exit(1)
with open(os.path.join(work, "compile_commands.json"), "w") as f:
    json.dump(kept, f)
with open(os.path.join(work, "files"), "w") as f:
    f.write("\n".join(sorted(seen)) + "\n")
PY

count=$(wc -l <"$work/files")
echo "clang-tidy: $count files, $jobs at a time"
start=$SECONDS
# Each file's findings are printed in one piece once it is done, so that two files' findings do not interleave.
status=0
xargs -a "$work/files" -P "$jobs" -n 1 sh -c '
    out=$("$0" -p "$1" --quiet "$2" 2>&1) && exit 0
    printf "%s\n" "$out"
    exit 1
' "$tidy" "$work" >"$work/log" || status=$?
cat "$work/log"
elapsed=$((SECONDS - start))

findings=$(grep -oE '^/[^:]+:[0-9]+:[0-9]+: (warning|error): .*\[[a-z0-9.,-]+\]$' "$work/log" |
    sed -E 's#^'"$root"'/##; s#^([^:]+:[0-9]+):[0-9]+: (warning|error): .*\[([a-z0-9.-]+)(,-warnings-as-errors)?\]$#\1: \3#' |
    sort -u || true)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
    echo "== clang-tidy findings" >&2
    [ -z "$findings" ] || printf '%s\n' "$findings" >&2
    echo "clang-tidy: $(printf '%s' "$findings" | grep -c . || true) finding(s) in ${elapsed} s" >&2
    exit 1
fi
echo "clang-tidy: no finding in $count files, ${elapsed} s"

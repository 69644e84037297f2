#!/usr/bin/env bash
# Fails when a C++ file of the tree includes a header its layer may not use, naming the file, the line and the
# include; and when a file outside station/ and tests/station/ includes station/module_host.h: the module host is the
# station's inside, and everything else goes through the station's own interface.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder's files may include: the "may use" column of the Layers table in docs/architecture.md and the
# programs' rules below it, each row with its own folder too. A file belongs to the row of the longest folder its
# path begins with, and so does an included header, so `platform/` below means platform/ without platform/desktop/,
# which has a row of its own. An entry that is no row's folder (app/model_texts.h, tests/support/) allows the headers
# whose path begins with it; `*` allows every header. A folder may take more than one line. Only includes that name a
# folder of the table are checked ("module/codec.h"); the standard library, Qt and a header beside its file are not.
# A file in no row's folder fails, so that a new folder gets its rule here and in the note.
rules='
base/             base/
model/            base/ model/
module/           base/ model/ module/
platform/         base/ platform/
platform/desktop/ base/ platform/desktop/
station/          base/ model/ module/ platform/ platform/desktop/ station/
control/          base/ model/ module/ platform/ platform/desktop/ station/ control/
app/              base/ model/ module/ platform/ platform/desktop/ station/ control/
app/              app/ app/panel/ app/monitor/ app/faults/
app/panel/        base/ model/ module/ platform/ platform/desktop/ station/ app/panel/ app/model_texts.h
app/monitor/      base/ model/ module/ platform/ platform/desktop/ station/ app/monitor/ app/model_texts.h
app/faults/       base/ model/ module/ platform/ platform/desktop/ station/ app/faults/ app/model_texts.h
headless/         base/ model/ module/ platform/ platform/desktop/ station/ control/ headless/
master/           base/ model/ module/ platform/ master/
benchmarks/       base/ model/ module/ platform/ platform/desktop/ station/ control/
benchmarks/       app/ app/panel/ app/monitor/ app/faults/ tests/support/ benchmarks/
fuzz/             base/ model/ module/ platform/ fuzz/
fuzz/             control/http/ control/json/ control/scenario/ station/input_cells.h
tests/            *
'
host_header=station/module_host.h
host_users='station/ tests/station/'

# The files come from git; without it, outside a work tree or with nothing listed the check would pass on no file.
if ! command -v git >/dev/null; then
    echo "layers: git is not installed, so the tree's files cannot be listed (scripts/bootstrap.sh installs it)" >&2
    exit 1
fi
if ! reason=$(git rev-parse --show-toplevel 2>&1 >/dev/null); then
    echo "layers: $PWD is not a git work tree, so its files cannot be listed: $reason" >&2
    exit 1
fi
# Files not yet added are checked too; a file deleted in the work tree but not yet in the index is not.
files=()
while IFS= read -r file; do
    if [ -f "$file" ]; then
        files+=("$file")
    fi
done < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    echo "layers: git lists no .cpp or .h file in $PWD, so there is nothing to check" >&2
    exit 1
fi

# Every include line as "file<TAB>line<TAB>header".
status=0
includes=$(grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' -- "${files[@]}" |
    sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*$/\1\t\2\t\3/') ||
    status=$?
if [ "$status" -gt 1 ]; then
    echo "layers: the include lines could not be read" >&2
    exit 1
fi

{
    printf '%s\n' "$rules" | sed -n 's/^\([^[:space:]]\{1,\}\)[[:space:]]\{1,\}\(.*\)$/rule\t\1\t\2/p'
    printf 'file\t%s\n' "${files[@]}"
    [ -z "$includes" ] || printf '%s\n' "$includes" | sed 's/^/include\t/'
} | awk -F '\t' -v host_header="$host_header" -v host_users="$host_users" '
    # The row of the longest folder that begins path, or "" when none does.
    function row_of(path,    row, best) {
        best = ""
        for (row in allowed) {
            if (index(path, row) == 1 && length(row) > length(best)) {
                best = row
            }
        }
        return best
    }
    function may_include(row, header,    entries, count, i, entry) {
        count = split(allowed[row], entries, " ")
        for (i = 1; i <= count; i++) {
            entry = entries[i]
            if (entry == "*" || (entry in allowed ? row_of(header) == entry : index(header, entry) == 1)) {
                return 1
            }
        }
        return 0
    }
    function host_user(file,    users, count, i) {
        count = split(host_users, users, " ")
        for (i = 1; i <= count; i++) {
            if (index(file, users[i]) == 1) {
                return 1
            }
        }
        return 0
    }
    BEGIN {
        users_text = host_users
        gsub(/ /, " and ", users_text)
    }
    $1 == "rule" {
        allowed[$2] = allowed[$2] " " $3
        top[substr($2, 1, index($2, "/"))] = 1
        next
    }
    $1 == "file" {
        files++
        if (row_of($2) == "") {
            print $2 ": in no folder of the layer table in scripts/check_layers.sh" > "/dev/stderr"
            broken++
        }
        next
    }
    $1 == "include" {
        file = $2; line = $3; header = $4
        if (!(substr(header, 1, index(header, "/")) in top)) {
            next
        }
        checked++
        row = row_of(file)
        if (row == "") {
            next
        }
        if (!may_include(row, header)) {
            used = row_of(header)
            if (used == "") {
                used = substr(header, 1, index(header, "/"))
            }
            print file ":" line ": includes \"" header "\", and " row " may not use " used > "/dev/stderr"
            broken++
        }
        if (header == host_header && !host_user(file)) {
            print file ":" line ": includes \"" header "\", which nothing outside " users_text " may" > "/dev/stderr"
            broken++
        }
    }
    END {
        if (broken > 0) {
            print "layers: " broken " finding(s) in " files " files" > "/dev/stderr"
            exit 1
        }
        print "layers: " files " files, " checked " includes of the tree, each as the layer table allows; " \
            host_header " only from " users_text
    }
'

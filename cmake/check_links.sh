#!/bin/sh
# Checks the relative links of every tracked Markdown file: [text](path),
# [text](path#anchor), [text](#anchor) and ![alt](path), and reference
# definitions ([name]: path). A path is taken from the folder of the file
# that links, and must name a tracked file or a folder that holds one; an
# anchor into a Markdown file must be one of its headings' anchors as
# GitHub makes them: the heading's text without its markup, lower case,
# every character but letters, digits, spaces, hyphens and underscores left
# out, each space a hyphen, and -1, -2, ... after the second, third, ...
# heading of the same anchor. Only ATX headings (# Title) make anchors, and
# only ASCII letters are kept (GitHub keeps other letters too), so a heading
# outside those rules makes its links fail here rather than pass wrongly.
# Links with a scheme (https:, mailto:) are left alone, and so is
# everything inside fenced code blocks and inline code.
set -eu
cd "$(dirname "$0")/.."
tracked=$(mktemp)
trap 'rm -f "$tracked"' EXIT
git ls-files >"$tracked"
# shellcheck disable=SC2046
awk -v tracked="$tracked" '
function dirname(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "" }
# path with its "." and ".." segments worked out; "" when it climbs out
# of the project.
function normalise(path,    n, parts, out, depth, i) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; ++i) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") {
            if (depth == 0) return ""
            --depth
            continue
        }
        out[++depth] = parts[i]
    }
    path = ""
    for (i = 1; i <= depth; ++i) path = path (i > 1 ? "/" : "") out[i]
    return path == "" ? "." : path
}
function anchor(text,    t, before, inner) {
    sub(/^#+[ \t]+/, "", text)
    sub(/[ \t]+#+[ \t]*$/, "", text)   # a closing sequence
    sub(/[ \t]+$/, "", text)
    # [text](target) counts as its text.
    while (match(text, /\[[^]]*\]\([^)]*\)/)) {
        before = substr(text, 1, RSTART - 1)
        inner = substr(text, RSTART + 1, RLENGTH - 1)
        sub(/\]\(.*$/, "", inner)
        text = before inner substr(text, RSTART + RLENGTH)
    }
    t = tolower(text)
    gsub(/[^a-z0-9 _-]/, "", t)
    gsub(/ /, "-", t)
    return t
}
function fence(line) {  # the opening or closing fence of a code block, or ""
    if (match(line, /^ ? ? ?(```+|~~~+)/)) return substr(line, RSTART, RLENGTH)
    return ""
}
function report(target, why) {
    printf "%s:%d: %s: %s\n", FILENAME, FNR, target, why > "/dev/stderr"
    ++broken
}
function check(target,    path, hash, place, resolved) {
    sub(/^</, "", target)
    sub(/>$/, "", target)
    if (target ~ /^[A-Za-z][A-Za-z0-9+.-]*:/ || target == "") return  # a scheme: not ours
    hash = index(target, "#")
    path = hash ? substr(target, 1, hash - 1) : target
    place = hash ? substr(target, hash + 1) : ""
    if (path == "") {
        resolved = FILENAME
    } else {
        resolved = dirname(FILENAME)
        resolved = normalise((resolved == "" ? "" : resolved "/") path)
        if (resolved == "") { report(target, "climbs out of the project"); return }
        if (!(resolved in file) && !(resolved in folder)) { report(target, "no such tracked file or folder"); return }
    }
    if (hash && resolved ~ /\.md$/ && !((resolved, place) in anchors))
        report(target, "no heading of " resolved " has the anchor #" place)
}
BEGIN {
    while ((getline line < tracked) > 0) {
        file[line] = 1
        for (d = dirname(line); d != ""; d = dirname(d)) folder[d] = 1
    }
    folder["."] = 1
    broken = 0
}
FNR == 1 { open = "" }
{
    f = fence($0)
    if (open != "") {
        # A closing fence: the same character, at least as long, nothing after.
        if (f != "" && substr(f, length(f)) == substr(open, length(open)) && length(f) >= length(open) &&
            $0 ~ /^ ? ? ?(`+|~+)[ \t]*$/) open = ""
        next
    }
    if (f != "") { open = f; sub(/^ +/, "", open); next }
}
pass == 1 && /^##?#?#?#?#?([ \t]|$)/ {
    a = anchor($0)
    n = seen[FILENAME, a]++
    anchors[FILENAME, n ? a "-" n : a] = 1
    next
}
pass == 2 {
    line = $0
    gsub(/`[^`]*`/, "", line)  # inline code
    if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]*[^ \t]+/)) {
        target = substr(line, RSTART, RLENGTH)
        sub(/^[^]]*\]:[ \t]*/, "", target)
        check(target)
        next
    }
    while (match(line, /\]\([^) \t]*/)) {
        target = substr(line, RSTART + 2, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        check(target)
    }
}
END {
    if (broken) {
        printf "check_links: %d broken relative link%s\n", broken, broken == 1 ? "" : "s" > "/dev/stderr"
        exit 1
    }
}
' pass=1 $(git ls-files '*.md') pass=2 $(git ls-files '*.md')
echo "check_links: every relative link of the tracked Markdown files resolves"

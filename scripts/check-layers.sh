#!/usr/bin/env bash
# Fails when the platform's subsystems use each other otherwise than the
# layer picture of platform/README.md says. The picture is read from the block
# between "<!-- layers -->" and "<!-- /layers -->" (one line a subsystem:
# "name  uses  other other ..."). Three things are held to it:
#   - the CMake graph (cmake --graphviz): every use between platform targets
#     (ce_<name>), and every such target has a line;
#   - every folder of the platform with sources has a line (but include/,
#     the program's calls, and win32/, built only for Windows);
#   - the includes: a file under platform/<name>/ may include the headers of
#     <name> and of the subsystems its line names, no other. The include path
#     alone would let some through, as a public header's own uses reach
#     everyone who includes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

sed -n '/<!-- layers -->/,/<!-- \/layers -->/p' "$root/platform/README.md" |
    awk '$1 ~ /^[a-z]+$/ && (NF == 1 || $2 == "uses")' >"$work/lines"
awk '{ print $1 }' "$work/lines" | sort -u >"$work/drawn-names"
awk '{ for (i = 3; i <= NF; i++) print $1, $i }' "$work/lines" | sort -u >"$work/drawn"

# A configuration of its own, so that no build folder's generator or cache
# matters; tests and benchmarks are left out, as the graph is the platform's.
cmake -S "$root" -B "$work/build" -DMIRELO_TESTS=OFF -DMIRELO_BENCHMARKS=OFF \
    --graphviz="$work/graph.dot" >/dev/null
grep -oE '// ce_[a-z]+ -> ce_[a-z]+$' "$work/graph.dot" |
    sed -E 's#// ce_([a-z]+) -> ce_([a-z]+)#\1 \2#' | grep -v ' api$' | sort -u >"$work/built"
grep -oE 'label = "ce_[a-z]+"' "$work/graph.dot" | sed -E 's/label = "ce_([a-z]+)"/\1/' |
    grep -vx api | sort -u >"$work/targets"

if ! diff -u --label "platform/README.md" --label "CMake" "$work/drawn" "$work/built" >"$work/diff"; then
    echo "layers: the CMake graph and the picture in platform/README.md differ (- picture, + CMake):"
    grep -E '^[-+][a-z]' "$work/diff"
    failed=1
fi

for target in $(comm -23 "$work/targets" "$work/drawn-names"); do
    echo "layers: the target ce_$target has no line in the picture of platform/README.md"
    failed=1
done

folders=$(cd "$root/platform" && find . -mindepth 2 -maxdepth 10 \( -name '*.cpp' -o -name '*.h' \) |
    cut -d/ -f2 | grep -vxE 'include|win32' | sort -u)
for folder in $folders; do
    if ! grep -qx "$folder" "$work/drawn-names"; then
        echo "layers: platform/$folder/ has no line in the picture of platform/README.md"
        failed=1
    fi
done

# Every include of a subsystem's header, as "folder file:line used".
names=$(paste -sd'|' "$work/drawn-names")
for folder in $folders; do
    (cd "$root/platform" && grep -rnoE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($names)/" \
        --include='*.cpp' --include='*.h' "$folder" || true) |
        sed -E 's#^([^:]+:[0-9]+):.*[\"<]([a-z]+)/$#\1 \2#' |
        awk -v f="$folder" '{ print f, $1, $2 }'
done >"$work/includes"
while read -r folder place used; do
    [ "$folder" = "$used" ] && continue
    if ! grep -qx "$folder $used" "$work/drawn"; then
        echo "layers: platform/$place includes a header of $used, which $folder does not use"
        failed=1
    fi
done <"$work/includes"

[ "$failed" -eq 0 ] || exit 1
echo "layers: the CMake graph and the includes match platform/README.md" \
    "($(wc -l <"$work/built") uses, $(wc -l <"$work/includes") includes of subsystem headers checked)"

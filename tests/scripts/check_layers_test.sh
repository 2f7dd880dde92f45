#!/usr/bin/env bash
# scripts/check-layers.sh on copies of the tree, each changed in one way that
# breaks the layers: it must fail and say where, and pass on the tree as it is.
#
#   check_layers_test.sh SOURCE_ROOT
set -uo pipefail
source_root=$1
work=$(mktemp -d /tmp/mirelo-layers-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The sources without build folders or history.
tar -C "$source_root" --exclude=./build --exclude=./.git -cf "$work/tree.tar" .

# The changes, one a case; each takes the copy's platform folder.
unchanged() { :; }
include_upward() { printf '#include "user/user.h"\n' >>"$1/core/text.cpp"; }
# display's public headers bring kernel's along, so this one would build.
include_through_a_public_header() { printf '#include "kernel/process.h"\n' >>"$1/shell/notify_icon.cpp"; }
include_from_a_header() { printf '#include "devserver/devserver.h"\n' >>"$1/gdi/objects.h"; }
use_not_drawn() { sed -i 's/^ce_add_subsystem(registry USES core)/ce_add_subsystem(registry USES core gdi)/' "$1/CMakeLists.txt"; }
entry_not_drawn() { sed -i '/^ *entry  *uses /d' "$1/README.md"; }
folder_not_drawn() { mkdir -p "$1/extra" && printf 'int Extra() { return 0; }\n' >"$1/extra/extra.cpp"; }

# name | change | wanted exit | text the output must hold
cases=(
    "the tree as it is|unchanged|0|the CMake graph and the includes match platform/README.md"
    "an include of a higher layer|include_upward|1|platform/core/text.cpp:"
    "an include of a higher layer|include_upward|1|includes a header of user, which core does not use"
    "an include the include path lets through|include_through_a_public_header|1|platform/shell/notify_icon.cpp:"
    "an include the include path lets through|include_through_a_public_header|1|includes a header of kernel, which shell does not use"
    "an include in a private header|include_from_a_header|1|platform/gdi/objects.h:"
    "a use in CMake the picture lacks|use_not_drawn|1|+registry gdi"
    "the entry's target without a line|entry_not_drawn|1|the target ce_entry has no line"
    "the entry's target without a line|entry_not_drawn|1|+entry devserver"
    "a folder without a line|folder_not_drawn|1|platform/extra/ has no line"
)

passed=0
failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name change wanted text <<<"$entry"
    tree=$work/$change
    if [ ! -d "$tree" ]; then
        mkdir -p "$tree" && tar -C "$tree" -xf "$work/tree.tar" && "$change" "$tree/platform"
        output=$(bash "$tree/scripts/check-layers.sh" 2>&1)
        echo "$?" >"$tree.exit"
        printf '%s\n' "$output" >"$tree.output"
    fi
    code=$(cat "$tree.exit")
    output=$(cat "$tree.output")
    if [ "$code" -eq "$wanted" ] && [[ $output == *"$text"* ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL - $name: exit $code (wanted $wanted, saying '$text'), said: $output"
    fi
done

echo "layer check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

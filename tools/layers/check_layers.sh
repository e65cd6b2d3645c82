#!/usr/bin/env bash
# Fails when a layer reaches into one above it: the host and the platform libraries include
# nothing of the application (they are written as if they were third-party libraries), the
# terminal model includes nothing of the host, and the protocol libraries link neither the
# database, ICU nor the document.
set -euo pipefail
root=${1:?usage: check_layers.sh SOURCE_ROOT BUILD_DIR}
build=${2:?usage: check_layers.sh SOURCE_ROOT BUILD_DIR}
failed=0

includes() {  # includes DIRS... -- PREFIX_PATTERN
    local dirs=() prefix
    while [ "$1" != "--" ]; do dirs+=("$1"); shift; done
    prefix=$2
    grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($prefix)" "${dirs[@]}"
}

app_dirs=$(cd "$root/apps/remote/src" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | paste -sd'|')
if includes "$root/host" "$root/platform" -- "apps/|($app_dirs)/"; then
    echo "check_layers: host/ and platform/ must not include the application's headers (above)" >&2
    failed=1
fi
if includes "$root/apps/remote/src/vt" -- "host/"; then
    echo "check_layers: vt/ must not include the host's headers (above)" >&2
    failed=1
fi
for library in remote_rfb remote_ssh remote_vt; do
    closure="$build/layers/$library.links"
    if [ ! -f "$closure" ]; then
        echo "check_layers: $closure is missing; configure the build first" >&2
        failed=1
        continue
    fi
    if grep -nE '^(SQLite::|ICU::|remote_doc$|host_document$|.*sqlite3|.*icu)' "$closure"; then
        echo "check_layers: $library links the database, ICU or the document (above)" >&2
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
echo "check_layers: every layer includes and links only what lies below it"

#!/usr/bin/env bash
# Fails when the host or the platform libraries include anything of the application: they are
# written as if they were third-party libraries and know nothing of it.
set -euo pipefail
root=${1:?usage: check_layers.sh SOURCE_ROOT}
app_dirs=$(cd "$root/apps/remote/src" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | paste -sd'|')
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(apps/|($app_dirs)/)"
if grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$root/host" "$root/platform"; then
    echo "check_layers: host/ and platform/ must not include the application's headers (above)" >&2
    exit 1
fi
echo "check_layers: host/ and platform/ include nothing of the application"

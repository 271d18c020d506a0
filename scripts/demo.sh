#!/bin/sh
# Fresh machine, as root: installs the packages, builds, and runs the
# file-protection demonstration in the sandbox.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${SKIP_DEPS:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
fi
exec "$top/demo/run-demo.sh" "$top/build"

#!/bin/bash
# Shows the file-protection plug-in at work, in a throw-away sandbox:
#
#   demo/run-demo.sh [BUILD_DIR]
#
# BUILD_DIR defaults to $ZELVO_BUILD_DIR, else ./build under the source tree;
# it is configured and the demo's targets are built when needed. Needs root
# (the sandbox is a private mount namespace over a copy of the root file
# system; nothing on the host changes).
#
# Inside the sandbox the sample zyv and qarn file-protection documents and the
# self-protection document from tests/fixtures are laid out, the plug-in
# manager stand-in is installed, the kernel module is reported active, and
# the demo program runs as /usr/sbin/zelvo-daemon: it protects a directory,
# allows a program for it, switches the module off and on again. Then an
# administrator sets and reads the tool's settings, merges an overlay into
# the file-protection scene and re-syncs every scene with
# zelvo2-control-module-tool. At the end it prints the scene JSON, the policy
# texts, the interpreter and plug-in manager calls and the syslog records.
set -euo pipefail

readonly SRC_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
readonly DEMO_DIR=/srv/demo/reports
readonly DEMO_PROGRAM=/opt/demo/bin/report-builder
readonly TOOL=/usr/sbin/zelvo2-control-module-tool

# What the administrator does once the daemon's calls are done.
write_admin_script() {
  cat > /srv/demo/overlay.json <<'JSON'
{
  "scene": "zyv_corvel",
  "enabled": true,
  "addon": "",
  "priority": 10,
  "audit": true,
  "interactive": "notice",
  "third_party": false,
  "version": 2,
  "modules": {
    "filectl": {
      "type": "filectl",
      "enabled": true,
      "interactive": "notice",
      "modules": {},
      "rules": [],
      "variables": [
        {"name": "file_protect_list", "value": {"type": "path", "value": ["/srv/demo/shared/*"]}}
      ],
      "addon": ""
    }
  }
}
JSON
  cat > /srv/demo/admin.sh <<SCRIPT
run() {
  echo "# \$*"
  "\$@"
  echo "(exit status \$?)"
}
run $TOOL config set --initialized true --box-enabled false
run $TOOL config get --initialized
run cat /etc/zelvo-scene/config.json
echo
echo "# overlay /srv/demo/overlay.json adds /srv/demo/shared/* to the protected paths"
run $TOOL merge -b /etc/zelvo-scene/scene/zyv_filectl.json -a /srv/demo/overlay.json \\
  -o /etc/zelvo-scene/scene/zyv_filectl.json
: > /run/zelvo-standin/calls
run $TOOL sync all
echo "# calls made by sync all"
cat /run/zelvo-standin/calls
for text in /etc/zelvo-scene/policy/*.policy; do
  echo "# policy text \$text"
  cat "\$text"
  echo
done
SCRIPT
}

inside() {
  local build="$1"
  local scene=/etc/zelvo-scene/scene
  mkdir -p "$scene" /etc/zelvo-scene/policy /etc/mavu/policy /usr/share/zelvo2-control-module/policy \
    /usr/lib/x86_64-linux-gnu /sys/kernel/security/mavu "$DEMO_DIR" "$(dirname "$DEMO_PROGRAM")" /usr/sbin
  cp "$SRC_DIR/tests/fixtures/zyv_filectl.json" "$scene/zyv_filectl.json"
  cp "$SRC_DIR/tests/fixtures/qarn_filectl.json" "$scene/qarn_filectl.json"
  cp "$SRC_DIR/tests/fixtures/zelvo_self_protect.json" "$scene/zelvo_self_protect.json"
  cp "$SRC_DIR/tests/fixtures/packaged/qarn_filectl.json" /usr/share/zelvo2-control-module/policy/qarn_filectl.json
  # Documents of other plug-ins, which the administrator's sync renders too.
  for doc in zyv_taskctl.json zyv_kmodctl.json zyv_kmodblk.json zyv_pblkctl.json; do
    cp "$SRC_DIR/tests/fixtures/$doc" "$scene/$doc"
  done
  printf '{"version": 1, "initialized": false, "sync_zelvo_utils": false, "box_enabled": true}' \
    > /etc/zelvo-scene/config.json
  cp "$build/tool/zelvo2-control-module-tool" "$TOOL"
  write_admin_script
  # The plug-in manager stand-in records its calls under /run/zelvo-standin.
  cp "$build/platform/libzelvo_scene_pluginmgr.so.0" /usr/lib/x86_64-linux-gnu/libzelvo_scene_pluginmgr.so.0
  rm -f /etc/.productinfo
  # The kernel module is active and the scene has been merged before, so
  # that the plug-in applies changes section by section once its own
  # policy text exists.
  printf 1 > /sys/kernel/security/mavu/status
  printf '# merged zyv_corvel policy\n' > /etc/mavu/policy/zyv_corvel.policy
  printf '#!/bin/sh\n' > "$DEMO_PROGRAM"
  chmod 755 "$DEMO_PROGRAM"

  echo "==== sandbox laid out ===="
  ls -l "$scene" /usr/lib/x86_64-linux-gnu/libzelvo_scene_pluginmgr.so.0
  # The plug-in serves only the daemon's program.
  cp "$build/demo/filectl_demo" /usr/sbin/zelvo-daemon
  exec /usr/sbin/zelvo-daemon "$build/filectl/libzelvo_scene_filectl.so" "$DEMO_DIR" "$DEMO_PROGRAM" /srv/demo/admin.sh
}

if [[ "${1:-}" == "--inside" ]]; then
  inside "$2"
fi

build="${1:-${ZELVO_BUILD_DIR:-$SRC_DIR/build}}"
if [[ "$(id -u)" != 0 ]]; then
  echo "run-demo: needs root for the sandbox" >&2
  exit 77
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$SRC_DIR" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" \
  --target zelvo_scene_filectl filectl_demo zelvo2-control-module-tool zelvo_scene_pluginmgr mavuinterpreter \
  >/dev/null
build="$(cd "$build" && pwd -P)"
exec "$SRC_DIR/tests/sandbox/run-in-sandbox.sh" --build-dir "$build" "$SRC_DIR/demo/run-demo.sh" --inside "$build"

#!/bin/bash
# Runs COMMAND as root in a throw-away copy of the root file system, so tests
# can create and remove the system's fixed paths (/etc/zelvo-scene, /dev/log,
# /usr/sbin/zelvo-daemon, ...) without touching the host.
#
#   run-in-sandbox.sh [--build-dir DIR] COMMAND [ARGS...]
#
# The root file system is an overlay with its upper layer on a fresh tmpfs, in
# a private mount namespace. /proc and /sys are the host's; /sys/kernel/security,
# /dev, /run and /tmp are fresh tmpfs (/dev with null, zero, full, random,
# urandom and tty bound from the host). The source tree and the build tree
# (--build-dir, else $ZELVO_BUILD_DIR, else the current directory) are bound
# at their own paths. The marker /.zelvo-e2e-sandbox tells the tests they run
# inside. Exits with COMMAND's exit status; 77 when not run as root.
set -euo pipefail

readonly MARKER=/.zelvo-e2e-sandbox
readonly SRC_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)"

if [[ "${1:-}" == "--inside-namespace" ]]; then
  shift
  tmp="$1" build_dir="$2" cwd="$3"
  shift 3
  root="$tmp/root"
  mount -t tmpfs -o mode=0700 zelvo-sandbox "$tmp"
  mkdir "$tmp/upper" "$tmp/work" "$root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$tmp/upper,workdir=$tmp/work" "$root"

  mount --rbind /proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=0755 securityfs-standin "$root/sys/kernel/security"

  mount -t tmpfs -o mode=0755 sandbox-dev "$root/dev"
  for node in null zero full random urandom tty; do
    if [[ -e "/dev/$node" ]]; then
      touch "$root/dev/$node"
      mount --bind "/dev/$node" "$root/dev/$node"
    fi
  done
  mkdir -p "$root/dev/shm" "$root/dev/pts"
  mount -t tmpfs -o mode=1777 sandbox-shm "$root/dev/shm"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"

  mount -t tmpfs -o mode=0755 sandbox-run "$root/run"
  mount -t tmpfs -o mode=1777 sandbox-tmp "$root/tmp"

  for dir in "$SRC_DIR" "$build_dir"; do
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
  done

  : > "$root$MARKER"
  # The command's own exit status is the script's.
  exec chroot "$root" /bin/sh -c 'cd "$1" 2>/dev/null || cd /; shift; exec "$@"' sandbox "$cwd" "$@"
fi

build_dir="${ZELVO_BUILD_DIR:-$PWD}"
if [[ "${1:-}" == "--build-dir" ]]; then
  build_dir="$2"
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--build-dir DIR] COMMAND [ARGS...]" >&2
  exit 2
fi
if [[ "$(id -u)" != 0 ]]; then
  echo "run-in-sandbox: needs root (mount namespace and overlay); skipped" >&2
  exit 77
fi
build_dir="$(cd "$build_dir" && pwd -P)"

tmp="$(mktemp -d /tmp/zelvo-sandbox.XXXXXX)"
cleanup() { rmdir "$tmp" 2>/dev/null || true; }
trap cleanup EXIT

status=0
unshare --mount --propagation private -- "$0" --inside-namespace "$tmp" "$build_dir" "$PWD" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# Installs the Debian 12 packages a job needs: "main" (build and benchmarks) or "test"
# (that, plus GoogleTest and clang for the fuzzers).
set -euo pipefail
job=${1:-test}

packages=(
  g++ cmake ninja-build ccache pkg-config make
  libboost-context-dev   # fibers
  libssl3                # libcrypto and libssl, loaded at run time
  libbenchmark-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev   # GUI painting and text
  fonts-dejavu-core      # the GUI tests' and demo's fonts
  libx11-dev libxrandr-dev libxi-dev libxext-dev   # the X11 integration (Xlib, RandR, XInput2, XShape)
  # Benchmark peers only: never linked into the programs.
  libspdlog-dev rapidjson-dev nlohmann-json3-dev libboost-dev libsigc++-3.0-dev
  libpng-dev zlib1g-dev  # the PNG writer's and checksum's peers
  libgtk-3-dev           # GTK 3's text view, the text editors' peer (a program of its own)
  # The HTTP benchmarks' load generator and their peer servers (both jobs run them).
  wrk libcpp-httplib-dev nginx-light
  # The X11 benchmarks drive a private Xvfb with XTest; the TLS benchmark makes its
  # certificates with the openssl program.
  xvfb xauth libxtst-dev openssl
  xclip                  # the other X client of the clipboard rows (a benchmark peer)
)
if [ "$job" = test ]; then
  packages+=(libgtest-dev libgmock-dev clang libclang-rt-14-dev)
  # CI links with lld (scripts/test.sh).
  packages+=(lld)
  # TLS tests run "openssl s_server" peers (the openssl program is in both jobs).
  # The launcher's control API tests drive the built program with curl.
  packages+=(curl)
  # Window tests: the Xvfb, XTest and xclip of both jobs, and the property tools.
  packages+=(xdotool x11-utils x11-xserver-utils)
  # The console's dialogs are tested under a window manager too.
  packages+=(openbox)
  # Colour emoji in the text tests.
  packages+=(fonts-noto-color-emoji)
  # The window demo's screenshot (xwd).
  packages+=(x11-apps)
  # The PNG writer's tests decode its files with Python's zlib and struct.
  packages+=(python3)
fi

run_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
# nginx is a benchmark peer started by the benchmark itself: a package install must not
# start it as a service (it would hold port 80 and outlive the job). Debian's invoke-rc.d
# asks policy-rc.d; one that answers 101 forbids every start during this install.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  run_root sh -c "printf '#!/bin/sh\\nexit 101\\n' > $policy && chmod 755 $policy"
  trap 'run_root rm -f "$policy"' EXIT
fi
run_root apt-get update
run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"

#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and CI need.
# Quick when everything is already there: apt is only called for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
  nlohmann-json3-dev libsimdjson-dev libicu-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libcurl4-openssl-dev
  libsecret-1-dev gnome-keyring dbus libsecret-tools   # the keychain; tests run a private keyring
  libfasttext-dev fasttext            # the model classifier; the tool is the benchmark's yardstick
  firefox-esr chromium zip openssl    # the browser tests drive the hosts and the extension from real browsers
  nodejs                              # builds the extension (extension/build.mjs) and runs its logic tests
  # The desktop application (Qt 6 Quick) and the QML modules it imports; tests render offscreen.
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev libqt6svg6
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qttest libgl-dev
  qt6-base-private-dev                # tests tell the application it became active, as the desktop does
  fonts-dejavu-core
  desktop-file-utils appstream        # checks of the .desktop file and the AppStream metadata
  xvfb xauth                          # the window drawn in a real X server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installation des paquets manquants : ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian packages Iridane needs, from one list in two sets:
#   scripts/install-deps.sh          what building and running need (scripts/run)
#   scripts/install-deps.sh --test   that and what the tests, benchmarks, fuzzing and CI need
# Quick when everything is already there: apt is only called for what is missing.
set -euo pipefail

# Building and running.
run_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libsimdjson-dev libicu-dev
  libcurl4-openssl-dev
  libcli11-dev                        # iridanectl's command line
  libsecret-1-dev libsecret-tools     # the keychain; secret-tool stores the Claude key
  libfasttext-dev                     # the model classifier
  nodejs                              # builds the extension (extension/build.mjs)
  # The desktop application (Qt 6 Quick) and the QML modules it imports.
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev libqt6svg6
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript libgl-dev
  fonts-dejavu-core
)

# Tests, benchmarks, fuzzing and CI only.
test_packages=(
  clang libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev                  # the loopback servers the tests talk to
  gnome-keyring dbus                  # tests run a private keyring
  fasttext                            # the model benchmark's yardstick
  # nodejs (above) also runs the extension's logic tests.
  firefox-esr chromium zip openssl    # the browser tests drive the hosts and the extension from real browsers
  qml6-module-qttest
  qt6-base-private-dev                # tests tell the application it became active, as the desktop does
  desktop-file-utils appstream        # checks of the .desktop file and the AppStream metadata
  xvfb xauth                          # the window drawn in a real X server
)

packages=("${run_packages[@]}")
case ${1:-} in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "install-deps.sh : option inconnue : $1 (seule --test existe)" >&2; exit 2 ;;
esac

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

# Sourced by the other scripts: qbx_need PACKAGE... makes sure the Debian
# packages are installed, with apt-get as root, or says what to run.

qbx_need() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "quibrox: not a Debian system; make sure these (or their equivalents) are installed: $*" >&2
        return 0
    fi
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "quibrox: installing ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    else
        echo "quibrox: these packages are missing; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# What building the game needs, and what the tests need on top.
QBX_BUILD_PACKAGES=(cmake ninja-build g++ libpng-dev libsdl2-dev)
# libxtst6: the window tests click with the X server's XTEST extension; openbox:
# the full-screen test needs a window manager to grant full screen.
# desktop-file-utils, appstream, groff-base: the tests validate the desktop
# entry and the AppStream data and show the manual pages (they skip without).
QBX_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxtst6 openbox
    desktop-file-utils appstream groff-base)
# The browser build (scripts/web), and what its tests drive.
QBX_WEB_PACKAGES=(cmake ninja-build emscripten node-acorn nodejs)
QBX_WEB_TEST_PACKAGES=(chromium)
# The Debian package (scripts/package): CPack's DEB generator runs
# dpkg-shlibdeps (dpkg-dev) and file, fakeroot gives the files to root, and
# lintian checks the result.
QBX_PACKAGE_PACKAGES=(dpkg-dev fakeroot file lintian)

# qbx_preset_dir PRESET: the build folder of a preset of CMakePresets.json,
# by its rule: "default" and "ci" build in build/, NAME and ci-NAME in
# build-NAME/.
qbx_preset_dir() {
    case "$1" in
    default | ci) echo "$QBX_ROOT/build" ;;
    ci-*) echo "$QBX_ROOT/build-${1#ci-}" ;;
    *) echo "$QBX_ROOT/build-$1" ;;
    esac
}

# qbx_configure PRESET BUILD_DIR CMAKE_OPTION...: configures BUILD_DIR with
# the preset (its options first, then these).
qbx_configure() {
    local preset="$1" build="$2"
    shift 2
    cmake -S "$QBX_ROOT" --preset "$preset" -B "$build" "$@"
}

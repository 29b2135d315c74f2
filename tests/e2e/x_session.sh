# Sourced by the end-to-end scripts: a private X server with a window manager,
# and the clean-up that takes them down again with the app. The caller sets
# app_pid once the app runs; `fail` and the skip code 77 are shared so every
# script reports the same way.
#
# KESSO_E2E_SHOTS=<folder> keeps the screenshots a script leaves in $work.

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
app_pid=""

e2e_cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null && wait "$app_pid" 2> /dev/null
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2> /dev/null && wait "$wm_pid" 2> /dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
    if [[ -n "${KESSO_E2E_SHOTS:-}" ]]; then
        mkdir -p "$KESSO_E2E_SHOTS" && cp "$work"/*.png "$KESSO_E2E_SHOTS"/ 2> /dev/null
    fi
    rm -rf "$work"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# e2e_need TOOL...: skipped, not failed, where a tool is missing.
e2e_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

# e2e_start_x FIRST LAST WxH: the first free display from FIRST to LAST. Each
# script has a range of its own, so two of them never race for one display.
e2e_start_x() {
    local first="$1" last="$2" size="$3" n
    for n in $(seq "$first" "$last"); do
        [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
        Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        # The display is ours only once the lock names our server: another
        # script that picked the same number at the same moment has a socket
        # there too, and on a loaded machine the server that lost the lock
        # can take a while to give up and exit.
        for _ in $(seq 1 100); do
            kill -0 "$xvfb_pid" 2> /dev/null || break
            if [[ -e "/tmp/.X11-unix/X$n" && "$(tr -d ' \n' < "/tmp/.X$n-lock" 2> /dev/null)" == "$xvfb_pid" ]]; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
        xvfb_pid=""
    done
    echo "SKIP: Xvfb could not start"
    cat "$work/xvfb.log" 2> /dev/null
    exit 77
}

# A window manager, as on a desktop: it maps and focuses new windows itself,
# after the program asked for the focus (dialogs depend on that order). Its
# own settings go to the scratch folder, never to the user's home.
e2e_start_wm() {
    HOME="$work" openbox --sm-disable > "$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    kill -0 "$wm_pid" 2> /dev/null || fail "openbox did not start: $(cat "$work/openbox.log")"
}

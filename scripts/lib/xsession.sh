# SPDX-License-Identifier: GPL-3.0-or-later
# A private X server (Xvfb) and the xdotool steps that the end-to-end test and
# the screenshots use. Source after common.sh; defines functions only.
# ALARMES_X_DISPLAY=NN picks the display number; otherwise Xvfb takes a free one.
# ALARMES_X_SCREEN=WxHxD sets the screen (default 1280x1024x24), at 96 DPI as
# desktops set it (Qt 5 takes the screen's physical DPI when none is set).

# alarmes_x_start: starts Xvfb, exports DISPLAY. Returns 1, with the reason in
# ALARMES_X_ERROR, when no X server can start here.
alarmes_x_start() {
    ALARMES_X_ERROR=
    if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
        ALARMES_X_ERROR="Xvfb ou xdotool manque"
        return 1
    fi
    local dir; dir=$(mktemp -d /tmp/alarmes-x.XXXXXX)
    ALARMES_X_DIR=$dir
    if [ -n "${ALARMES_X_DISPLAY:-}" ]; then
        if [ -e "/tmp/.X${ALARMES_X_DISPLAY}-lock" ]; then
            ALARMES_X_ERROR="l'écran :$ALARMES_X_DISPLAY est déjà pris"
            rm -rf "$dir"
            return 1
        fi
        Xvfb ":$ALARMES_X_DISPLAY" -screen 0 "${ALARMES_X_SCREEN:-1280x1024x24}" -dpi 96 -nolisten tcp -noreset \
            >"$dir/xvfb.log" 2>&1 &
        ALARMES_X_PID=$!
        echo "$ALARMES_X_DISPLAY" >"$dir/display"
    else
        Xvfb -displayfd 3 -screen 0 "${ALARMES_X_SCREEN:-1280x1024x24}" -dpi 96 -nolisten tcp -noreset \
            3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
        ALARMES_X_PID=$!
    fi
    local i
    for i in $(seq 1 100); do
        if [ -s "$dir/display" ] && DISPLAY=":$(head -1 "$dir/display")" xdotool getdisplaygeometry >/dev/null 2>&1; then
            export DISPLAY=":$(head -1 "$dir/display")"
            # Real windows on that server, even where the tests run offscreen.
            export QT_QPA_PLATFORM=xcb
            if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
                mkdir -m 700 "$dir/run"
                export XDG_RUNTIME_DIR=$dir/run
            fi
            return 0
        fi
        kill -0 "$ALARMES_X_PID" 2>/dev/null || break
        sleep 0.1
    done
    ALARMES_X_ERROR="Xvfb n'a pas démarré : $(tail -3 "$dir/xvfb.log" | tr '\n' ' ')"
    alarmes_x_stop
    return 1
}

alarmes_x_stop() {
    if [ -n "${ALARMES_X_PID:-}" ]; then
        kill "$ALARMES_X_PID" 2>/dev/null || true
        wait "$ALARMES_X_PID" 2>/dev/null || true
        ALARMES_X_PID=
    fi
    [ -n "${ALARMES_X_DIR:-}" ] && rm -rf "$ALARMES_X_DIR"
    ALARMES_X_DIR=
}

# alarmes_x_window TITLE [SECONDS]: prints the id of the visible window whose
# title is exactly TITLE, waiting for it to appear.
alarmes_x_window() {
    local title=$1 tries=$(( ${2:-20} * 10 )) wid i
    for i in $(seq 1 "$tries"); do
        wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
        if [ -n "$wid" ]; then
            sleep 0.3   # let the first paint finish
            echo "$wid"
            return 0
        fi
        sleep 0.1
    done
    echo "La fenêtre « $title » n'est pas apparue." >&2
    return 1
}

# alarmes_x_gone TITLE [SECONDS]: waits until no window has that title.
alarmes_x_gone() {
    local title=$1 tries=$(( ${2:-20} * 10 )) i
    for i in $(seq 1 "$tries"); do
        xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    echo "La fenêtre « $title » est restée ouverte." >&2
    return 1
}

# alarmes_x_click WINDOW X Y: a real click at (X, Y) in the window's coordinates.
# No --sync: this xdotool then waits for a motion that never comes when the
# pointer is already there. The server handles the move before the click.
alarmes_x_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

# alarmes_x_shot FILE [WINDOW]: PNG of the window, or of the whole screen.
alarmes_x_shot() {
    import -window "${2:-root}" "$1"
}

# alarmes_x_launch DIR PREFIX COMMAND...: runs COMMAND in the background from
# directory DIR; its output goes to PREFIX.log, its process id to PREFIX.pid
# while it runs, and its exit status to PREFIX.status when it ends.
alarmes_x_launch() {
    local dir=$1 prefix=$2; shift 2
    rm -f "$prefix.status"
    (
        cd "$dir"
        "$@" >"$prefix.log" 2>&1 &
        echo $! >"$prefix.pid"
        status=0
        wait $! || status=$?
        rm -f "$prefix.pid"
        echo "$status" >"$prefix.status"
    ) &
    local i
    for i in $(seq 1 50); do [ -s "$prefix.pid" ] || [ -s "$prefix.status" ] && break; sleep 0.05; done
}

# alarmes_x_wait PREFIX [SECONDS]: waits for the command of alarmes_x_launch
# to end and prints its exit status; fails if it is still running.
alarmes_x_wait() {
    local prefix=$1 tries=$(( ${2:-20} * 10 )) i
    for i in $(seq 1 "$tries"); do
        if [ -s "$prefix.status" ]; then cat "$prefix.status"; return 0; fi
        sleep 0.1
    done
    return 1
}

# alarmes_x_kill PREFIX: ends the command of alarmes_x_launch if it still runs.
alarmes_x_kill() {
    local pid
    pid=$(cat "$1.pid" 2>/dev/null) || return 0
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
}

# alarmes_x_popup WINDOW CLASS [SECONDS]: prints the id of a visible window of
# the same program (WM_CLASS instance CLASS) other than WINDOW, such as the
# list of a combo box; popups have no title to look for.
alarmes_x_popup() {
    local parent=$1 class=$2 tries=$(( ${3:-5} * 10 )) wid i
    for i in $(seq 1 "$tries"); do
        wid=$(xdotool search --onlyvisible --classname "^${class}\$" 2>/dev/null | grep -vx "$parent" | head -1 || true)
        if [ -n "$wid" ]; then
            sleep 0.3
            echo "$wid"
            return 0
        fi
        sleep 0.1
    done
    echo "Pas de liste déroulante ouverte." >&2
    return 1
}

# alarmes_x_until SECONDS COMMAND...: runs COMMAND until it succeeds, for at
# most SECONDS; fails if it never does.
alarmes_x_until() {
    local tries=$(( $1 * 5 )) i; shift
    for i in $(seq 1 "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts: packages, builds and the private MariaDB server.
# Source it; it defines functions only.

ALARMES_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# What scripts/demo needs: one Qt 6 build of the programs and a private
# server. scripts/demo installs these only.
ALARMES_DEMO_PACKAGES=(cmake g++ make qt6-base-dev libqt6sql6-mysql libqt6printsupport6 qt6-translations-l10n
    mariadb-server mariadb-client procps python3)
# What the tests need besides: the Qt 5 build, the X session of the
# end-to-end run, the cluster, the code checks and the Debian package.
ALARMES_PACKAGES=("${ALARMES_DEMO_PACKAGES[@]}" pkg-config qtbase5-dev libqt5sql5-mysql libqt5printsupport5
    qttranslations5-l10n libmariadb-dev openssl git passwd
    xvfb xdotool x11-utils imagemagick poppler-utils galera-4 rsync iproute2 haproxy clang-format clang-tidy
    build-essential dpkg-dev debhelper devscripts lintian xz-utils desktop-file-utils appstream man-db
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 fonts-wine nsis)

# The server's programs: Debian puts mariadbd and mariadb-install-db in
# /usr/sbin, which an ordinary user's PATH lacks; other systems keep
# mariadbd in /usr/libexec. The scripts look there after PATH.
ALARMES_SERVER_TOOL_DIRS=${ALARMES_SERVER_TOOL_DIRS-/usr/local/sbin /usr/sbin /sbin /usr/libexec}
for _alarmes_dir in $ALARMES_SERVER_TOOL_DIRS; do
    case ":$PATH:" in
        *":$_alarmes_dir:"*) ;;
        *) [ -d "$_alarmes_dir" ] && PATH=$PATH:$_alarmes_dir ;;
    esac
done
unset _alarmes_dir
export PATH

# alarmes_debian_sources TYPE OUT: apt's enabled deb entries that name a
# Debian archive (a URI with /debian in it), with TYPE (deb or deb-src) as
# their type, in OUT.sources (deb822 stanzas) and OUT.list (one-line
# entries), each written only when it has one. The files of
# alarmes_ensure_deb_src are not read; for deb-src, a stanza that has
# deb-src already is left out.
alarmes_debian_sources() {
    local type=$1 out=$2 f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        [ "$(basename "$f")" = alarmes-deb-src.sources ] && continue
        # One stanza per paragraph: its comments dropped, its type replaced.
        awk -v type="$type" 'BEGIN { RS = ""; FS = "\n" }
            {
                types = ""; uris = ""; enabled = 1; body = ""
                for (i = 1; i <= NF; i++) {
                    line = $i
                    if (line ~ /^#/) continue
                    if (line ~ /^Types:/) { types = line; continue }
                    if (line ~ /^URIs:/) uris = line
                    if (line ~ /^Enabled: *no/) enabled = 0
                    body = body line "\n"
                }
                if (enabled && types ~ /(^|[ :])deb( |$)/ && uris ~ /\/debian/ &&
                    (type != "deb-src" || types !~ /deb-src/))
                    printf "Types: %s\n%s\n", type, body
            }' "$f"
    done >"$out.sources"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] || continue
        [ "$(basename "$f")" = alarmes-deb-src.list ] && continue
        sed -n "s/^deb \(\(\[[^]]*\] \)\?[^ ]*\/debian[^ ]* .*\)\$/$type \1/p" "$f"
    done >"$out.list"
    [ -s "$out.sources" ] || rm -f "$out.sources"
    [ -s "$out.list" ] || rm -f "$out.list"
}

# alarmes_tools_check TOOL:PACKAGE...: every program is there (on PATH, or
# in the server's folders above); otherwise says which are missing, in which
# package, and fails, before a later step fails for want of it.
alarmes_tools_check() {
    local tool package missing=() packages=() entry
    for entry in "$@"; do
        package=${entry#*:} tool=${entry%%:*}
        command -v "$tool" >/dev/null 2>&1 && continue
        missing+=("$tool")
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local where=PATH
    [ -n "$ALARMES_SERVER_TOOL_DIRS" ] && where="PATH, ${ALARMES_SERVER_TOOL_DIRS// /, }"
    echo "Introuvable : ${missing[*]} (cherché dans $where)." \
        "Installez le paquet ${packages[*]} : sudo apt-get install ${packages[*]}" >&2
    return 1
}

# alarmes_server_tools_check: every program that starts and drives a private
# server is there.
alarmes_server_tools_check() {
    alarmes_tools_check mariadbd:mariadb-server mariadb-install-db:mariadb-server \
        mariadb-admin:mariadb-client mariadb:mariadb-client ps:procps
}

# The administrator account that the private servers get and that the tests
# use (scripts/lib/server, scripts/lib/cluster, scripts/test, the ctest
# fixture); a caller may set its own before.
ALARMES_SERVER_ADMIN=${ALARMES_SERVER_ADMIN:-alarmes_test}
ALARMES_SERVER_ADMIN_PASSWORD=${ALARMES_SERVER_ADMIN_PASSWORD:-mot-de-passe-test}

alarmes_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whatever of the packages is missing (Debian): those the tests
# need, or with --demo those the demo needs; more may follow.
alarmes_install_packages() {
    local wanted=("${ALARMES_PACKAGES[@]}")
    if [ "${1:-}" = --demo ]; then
        wanted=("${ALARMES_DEMO_PACKAGES[@]}")
        shift
    fi
    local missing=() p
    for p in "${wanted[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installation des paquets : ${missing[*]}"
        if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
            echo "Paquets manquants : ${missing[*]}. Installez-les en root :" \
                "apt-get install ${missing[*]}" >&2
            return 1
        fi
        # A new machine's daily apt job (or another run) may hold apt's lock:
        # wait for it, five minutes at most, rather than fail.
        alarmes_as_root apt-get update -qq -o DPkg::Lock::Timeout=300
        alarmes_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}"
    fi
}

# alarmes_build QT_MAJOR BUILD_DIR [cmake args...]
alarmes_build() {
    local major=$1 dir=$2; shift 2
    cmake -S "$ALARMES_ROOT" -B "$dir" -DALARMES_QT_MAJOR="$major" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# A loopback port for a private server, that the server binds later. It is
# taken below the kernel's ephemeral range: a port from that range, free
# when chosen, can meanwhile become the local port of any outgoing
# connection (the tests make thousands), and a server that binds it later
# (a cluster node's state-transfer port, a server started again) fails with
# "Address already in use". Each chosen port is reserved by a folder under
# /tmp/alarmes-ports (made atomically, forgotten after six hours), so that
# two runs choosing at the same time never take the same one.
alarmes_free_port() {
    python3 - <<'PY'
import os, random, socket, sys, time
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    ephemeral = int(f.read().split()[0])
low, high = 10000, ephemeral - 1
registry = "/tmp/alarmes-ports"
try:
    os.mkdir(registry)
    os.chmod(registry, 0o1777)
except FileExistsError:
    pass
except OSError:
    registry = None
if registry:
    for name in os.listdir(registry):
        try:
            path = os.path.join(registry, name)
            if time.time() - os.stat(path).st_mtime > 6 * 3600:
                os.rmdir(path)
        except OSError:
            pass
for _ in range(2000 if high > low else 0):
    port = random.randint(low, high)
    if registry:
        try:
            os.mkdir(os.path.join(registry, str(port)))
        except FileExistsError:
            continue
        except OSError:
            registry = None
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    sys.exit(0)
# No room below the ephemeral range: the kernel's choice.
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

# alarmes_server_start DIR [extra mariadbd options...]
# Starts a private server with its data, socket and logs under DIR, on a free
# loopback port, and sets ALARMES_SERVER_DIR, ALARMES_SERVER_PORT,
# ALARMES_SERVER_SOCKET. An existing data folder is reused. The port is kept
# in DIR/port so that a restart finds the server where it was.
alarmes_server_start() {
    local dir=$1; shift
    alarmes_server_tools_check || return 1
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd -P)
    local user; user=$(id -un)
    if [ ! -d "$dir/data/mysql" ]; then
        mkdir -p "$dir/tmp"
        mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" --tmpdir="$dir/tmp" \
            --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
            { cat "$dir/install.log"; return 1; }
    fi
    [ -s "$dir/port" ] || alarmes_free_port >"$dir/port"
    ALARMES_SERVER_DIR=$dir
    ALARMES_SERVER_PORT=$(cat "$dir/port")
    ALARMES_SERVER_SOCKET=$dir/mysqld.sock
    export ALARMES_SERVER_DIR ALARMES_SERVER_PORT ALARMES_SERVER_SOCKET
    printf '%s\n' "$@" >"$dir/options"
    _alarmes_server_launch
}

_alarmes_server_launch() {
    local dir=$ALARMES_SERVER_DIR opts=()
    mapfile -t opts <"$dir/options"
    local o clean=()
    for o in "${opts[@]}"; do [ -n "$o" ] && clean+=("$o"); done
    # A temporary folder of its own: servers started side by side (in other
    # sandboxes too) must not share file names in /tmp.
    mkdir -p "$dir/tmp"
    mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$ALARMES_SERVER_SOCKET" \
        --port="$ALARMES_SERVER_PORT" --bind-address=127.0.0.1 --skip-name-resolve \
        --user="$(id -un)" --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
        --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
        "${clean[@]}" </dev/null >"$dir/mariadbd.out" 2>&1 &
    local pid=$! i
    for i in $(seq 1 300); do
        if mariadb-admin --no-defaults --socket="$ALARMES_SERVER_SOCKET" -uroot ping >/dev/null 2>&1; then
            return 0
        fi
        # A server that ended at once says why in its output or its log.
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Le serveur MariaDB privé n'a pas démarré (dossier $dir) :" >&2
    local f
    for f in "$dir/mariadbd.out" "$dir/error.log"; do
        [ -s "$f" ] && tail -20 "$f" >&2
    done
    kill -0 "$pid" 2>/dev/null && alarmes_stop_server_pid "$pid"
    return 1
}

# alarmes_server_running DIR: true when the server of DIR is up and answers;
# then sets ALARMES_SERVER_DIR, ALARMES_SERVER_PORT, ALARMES_SERVER_SOCKET as
# alarmes_server_start does.
alarmes_server_running() {
    local dir=$1 pid
    [ -s "$dir/mariadbd.pid" ] && [ -s "$dir/port" ] || return 1
    pid=$(cat "$dir/mariadbd.pid")
    kill -0 "$pid" 2>/dev/null || return 1
    dir=$(cd "$dir" && pwd -P)
    mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1 || return 1
    ALARMES_SERVER_DIR=$dir
    ALARMES_SERVER_PORT=$(cat "$dir/port")
    ALARMES_SERVER_SOCKET=$dir/mysqld.sock
    export ALARMES_SERVER_DIR ALARMES_SERVER_PORT ALARMES_SERVER_SOCKET
}

# alarmes_alive PID: the process runs (one killed whose parent has not
# reaped it yet counts as gone).
alarmes_alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    case $state in Z*) return 1 ;; esac
    return 0
}

# alarmes_wait_gone PID: waits (30 s at most) until the process has gone.
alarmes_wait_gone() {
    local pid=$1 i
    for i in $(seq 1 600); do
        alarmes_alive "$pid" || return 0
        sleep 0.05
    done
    echo "Le serveur $pid ne s'arrête pas" >&2
    return 1
}

# alarmes_stop_server_pid PID [FILE...]: stops the server PID cleanly, as
# the service manager would ask, by SIGKILL when it does not end, waits
# until it has gone, then removes its pid FILEs, so that a later stop cannot
# reach another process that got the number.
alarmes_stop_server_pid() {
    local pid=$1; shift
    kill "$pid" 2>/dev/null || true
    alarmes_wait_gone "$pid" 2>/dev/null || { kill -9 "$pid" 2>/dev/null || true; alarmes_wait_gone "$pid"; }
    rm -f "$@"
}

# Stops the server of alarmes_server_start (or of a DIR given).
alarmes_server_stop() {
    local dir=${1:-${ALARMES_SERVER_DIR:-}}
    [ -n "$dir" ] && [ -s "$dir/mariadbd.pid" ] || return 0
    alarmes_stop_server_pid "$(cat "$dir/mariadbd.pid")" "$dir/mariadbd.pid"
}

# SQL as the server's root, over the socket.
alarmes_sql() {
    mariadb --no-defaults --socket="$ALARMES_SERVER_SOCKET" -uroot "$@"
}

# Creates the account that the programs and the tests use, and writes a
# settings file for it: alarmes_write_settings FILE DATABASE USER PASSWORD
alarmes_write_settings() {
    local file=$1 db=$2 user=$3 password=$4
    cat >"$file" <<INI
[database]
driver=QMYSQL
hostName=127.0.0.1
port=$ALARMES_SERVER_PORT
databaseName=$db
userName=$user
password=$password
INI
}

alarmes_create_admin() {
    local user=$1 password=$2
    alarmes_sql -e "CREATE USER IF NOT EXISTS '$user'@'%' IDENTIFIED BY '$password';
        GRANT ALL PRIVILEGES ON *.* TO '$user'@'%' WITH GRANT OPTION;"
}

# The private Galera cluster of scripts/lib/cluster: alarmes_cluster_settings
# DIR FILE writes the administrator's settings for it, with the three nodes
# as the host list, in order.
alarmes_cluster_settings() {
    local dir=$1 file=$2 hosts=() port
    for port in $("$ALARMES_ROOT/scripts/lib/cluster" ports "$dir"); do
        hosts+=("127.0.0.1:$port")
    done
    local IFS=,
    cat >"$file" <<INI
[database]
driver=QMYSQL
hostName=${hosts[*]}
databaseName=
userName=$ALARMES_SERVER_ADMIN
password=$ALARMES_SERVER_ADMIN_PASSWORD
INI
}

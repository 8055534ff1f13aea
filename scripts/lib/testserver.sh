# SPDX-License-Identifier: GPL-3.0-or-later
# The private test server: how scripts/test and ctest's fixture
# (scripts/lib/ctest-server) start it, and, for the test steps that run after
# ctest (scripts/test-package, scripts/e2e), the server of scripts/test when
# they are run from it, or one of their own when run alone. Source after
# common.sh.

# alarmes_test_server_setup DIR SETTINGS_FILE: starts the private test
# server with its data under DIR (or finds it running there), creates the
# administrator account, the database ZelmoTest with the host schema, and
# writes the administrator's settings to SETTINGS_FILE.
alarmes_test_server_setup() {
    local dir=$1 file=$2
    alarmes_server_running "$dir" || alarmes_server_start "$dir" || return 1
    alarmes_create_admin "$ALARMES_SERVER_ADMIN" "$ALARMES_SERVER_ADMIN_PASSWORD"
    alarmes_sql -e "CREATE DATABASE IF NOT EXISTS ZelmoTest CHARACTER SET utf8mb4"
    alarmes_sql ZelmoTest <"$ALARMES_ROOT/schema/host_schema.sql"
    alarmes_write_settings "$file" ZelmoTest "$ALARMES_SERVER_ADMIN" "$ALARMES_SERVER_ADMIN_PASSWORD"
}

# alarmes_test_server_ready: sets ALARMES_TEST_CONFIG (admin settings) and
# ALARMES_SERVER_SOCKET. A server started here is stopped by
# alarmes_test_server_done, which the caller puts in its exit trap.
alarmes_test_server_ready() {
    if [ -n "${ALARMES_TEST_CONFIG:-}" ] && [ -n "${ALARMES_SERVER_SOCKET:-}" ]; then
        return 0
    fi
    ALARMES_OWN_WORK=$(mktemp -d /tmp/alarmes-step.XXXXXX)
    alarmes_test_server_setup "$ALARMES_OWN_WORK/server" "$ALARMES_OWN_WORK/connexion.ini"
    export ALARMES_TEST_CONFIG=$ALARMES_OWN_WORK/connexion.ini
}

alarmes_test_server_done() {
    [ -n "${ALARMES_OWN_WORK:-}" ] || return 0
    alarmes_server_stop
    rm -rf "$ALARMES_OWN_WORK"
}

# alarmes_test_database NAME SETTINGS_FILE: a fresh database holding the host
# schema, and a settings file for it with the test account.
alarmes_test_database() {
    local name=$1 file=$2
    alarmes_sql -e "DROP DATABASE IF EXISTS \`$name\`;
        CREATE DATABASE \`$name\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
    alarmes_sql "$name" <"$ALARMES_ROOT/schema/host_schema.sql"
    sed "s/^databaseName=.*/databaseName=$name/" "$ALARMES_TEST_CONFIG" >"$file"
}

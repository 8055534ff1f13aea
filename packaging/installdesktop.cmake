# SPDX-License-Identifier: GPL-3.0-or-later
# Run at install time (from the install rules of packaging/CMakeLists.txt):
# writes the menu entries with the absolute paths of this install and
# installs them into <datadir>/applications; the reader's autostart entry,
# off by default, into the XDG autostart folder of the system's
# configuration (/etc/xdg/autostart for the package); the predefined texts
# into the configuration folder (/etc/alarmes/alertes.ini for the package)
# with <datadir>/alarmes/alertes.ini, the parent of the entries' working
# folder, a symbolic link to it.

function(alarmes_full_path out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

alarmes_full_path(ALARMES_BIN_DIR "${ALARMES_INSTALL_BINDIR}")
alarmes_full_path(_datadir "${ALARMES_INSTALL_DATADIR}")
set(ALARMES_WORK_DIR "${_datadir}/alarmes/travail")

foreach(_program alarmentry alarmreader)
    set(ALARMES_ICON "${ALARMES_APP_ID_PREFIX}.${_program}")
    configure_file("${ALARMES_DESKTOP_SOURCE_DIR}/${_program}.desktop.in"
                   "${ALARMES_DESKTOP_BINARY_DIR}/${ALARMES_APP_ID_PREFIX}.${_program}.desktop" @ONLY)
    file(INSTALL DESTINATION "${_datadir}/applications" TYPE FILE
         FILES "${ALARMES_DESKTOP_BINARY_DIR}/${ALARMES_APP_ID_PREFIX}.${_program}.desktop")
endforeach()

# Where GNU puts the configuration of a prefix: /etc for /usr, /etc/opt/...
# for /opt/..., <prefix>/etc otherwise.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_sysconfdir "/etc")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/opt/")
    set(_sysconfdir "/etc${CMAKE_INSTALL_PREFIX}")
else()
    set(_sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(ALARMES_ICON "${ALARMES_APP_ID_PREFIX}.alarmreader")
file(MAKE_DIRECTORY "${ALARMES_DESKTOP_BINARY_DIR}/autostart")
configure_file("${ALARMES_DESKTOP_SOURCE_DIR}/alarmreader-autostart.desktop.in"
               "${ALARMES_DESKTOP_BINARY_DIR}/autostart/${ALARMES_APP_ID_PREFIX}.alarmreader.desktop" @ONLY)
file(INSTALL DESTINATION "${_sysconfdir}/xdg/autostart" TYPE FILE
     FILES "${ALARMES_DESKTOP_BINARY_DIR}/autostart/${ALARMES_APP_ID_PREFIX}.alarmreader.desktop")

# The predefined texts. An installed file is the administrator's and stays
# as it is: the package marks it a configuration file, and a new CMake
# install over an earlier one leaves it alone.
if(EXISTS "$ENV{DESTDIR}${_sysconfdir}/alarmes/alertes.ini")
    message(STATUS "Kept: $ENV{DESTDIR}${_sysconfdir}/alarmes/alertes.ini")
else()
    file(INSTALL DESTINATION "${_sysconfdir}/alarmes" TYPE FILE FILES "${ALARMES_SAMPLE_TEXTS}")
endif()
set(_link "$ENV{DESTDIR}${_datadir}/alarmes/alertes.ini")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${_datadir}/alarmes")
file(REMOVE "${_link}")
file(CREATE_LINK "${_sysconfdir}/alarmes/alertes.ini" "${_link}" SYMBOLIC)
message(STATUS "Installing: ${_link} -> ${_sysconfdir}/alarmes/alertes.ini")

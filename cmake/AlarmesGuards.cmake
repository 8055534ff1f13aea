# SPDX-License-Identifier: GPL-3.0-or-later
# The libraries without windows (each program's core, the shared core, the
# tests that run under a QCoreApplication) must reach neither Qt Widgets,
# nor Qt Gui, nor Qt PrintSupport, directly or through another library.
#
#   alarmes_without_widgets(target...)   declares them
#   alarmes_check_guards()               checks them all, once every target
#                                         is defined (end of the top list)
#
# A library that comes to link one of them fails the configuration with
# the chain that leads there. scripts/check-includes checks, beside it,
# that the core files include no header of these modules.

function(alarmes_without_widgets)
    set_property(GLOBAL APPEND PROPERTY ALARMES_WITHOUT_WIDGETS ${ARGN})
endfunction()

# The libraries that `item` links (a target, a name or a generator
# expression), and theirs in turn; fails on a forbidden one.
function(_alarmes_walk_links item chain)
    # $<LINK_ONLY:x> is still linked; other generator expressions (build
    # configurations, compilers) name no library of ours.
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(item "${CMAKE_MATCH_1}")
    elseif(item MATCHES "^\\$<")
        return()
    endif()
    if(item MATCHES "^Qt[0-9]*::(Widgets|Gui|PrintSupport|OpenGL|OpenGLWidgets)$")
        message(FATAL_ERROR "Sans fenêtres, mais lié à ${item} : ${chain} -> ${item}")
    endif()
    if(NOT TARGET "${item}")
        return()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
        set(item "${aliased}")
    endif()
    get_property(seen GLOBAL PROPERTY _ALARMES_GUARD_SEEN)
    if(item IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _ALARMES_GUARD_SEEN "${item}")
    get_target_property(imported "${item}" IMPORTED)
    get_target_property(type "${item}" TYPE)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(own "${item}" LINK_LIBRARIES)
        if(own)
            list(APPEND links ${own})
        endif()
    endif()
    get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
        _alarmes_walk_links("${link}" "${chain} -> ${item}")
    endforeach()
endfunction()

function(alarmes_check_guards)
    get_property(targets GLOBAL PROPERTY ALARMES_WITHOUT_WIDGETS)
    foreach(target IN LISTS targets)
        if(NOT TARGET "${target}")
            message(FATAL_ERROR "alarmes_without_widgets : pas de cible ${target}")
        endif()
        set_property(GLOBAL PROPERTY _ALARMES_GUARD_SEEN "")
        get_target_property(own "${target}" LINK_LIBRARIES)
        get_target_property(interface "${target}" INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS own interface)
            if(link)
                _alarmes_walk_links("${link}" "${target}")
            endif()
        endforeach()
    endforeach()
endfunction()

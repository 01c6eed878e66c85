# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=... -P install_layout.cmake
#
# Installs the build into a scratch prefix and checks the layout a desktop
# expects (program, resources, desktop entries, icons, metadata, manual,
# completion), then runs the installed program from another folder.

set(failures "")
macro(fail message)
    list(APPEND failures "${message}")
    message(SEND_ERROR "${message}")
endmacro()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
set(work ${SCRATCH}/elsewhere)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc}): ${err}")
endif()
# The program sees its own location with links resolved.
file(REAL_PATH ${prefix} prefix)
file(REAL_PATH ${work} work)

# The files a desktop and a user look for.
set(expected
    bin/quorvane
    share/quorvane/Chapters/chapterlist.xml
    share/quorvane/certs/root-certs.pem
    share/quorvane/screens/splash.jpg
    share/applications/com.quorvane.Quorvane.desktop
    share/applications/quorvane-velmar-link.desktop
    share/metainfo/com.quorvane.Quorvane.metainfo.xml
    share/man/man1/quorvane.1.gz
    share/bash-completion/completions/quorvane
    share/doc/quorvane/copyright)
foreach(size 16 24 32 48 64 128 256 512)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/com.quorvane.Quorvane.png)
endforeach()
# Every skin of the source tree and every built-in soundset of the build.
file(GLOB skins RELATIVE ${SOURCE_DIR}/assets ${SOURCE_DIR}/assets/skins/*)
file(GLOB soundsets RELATIVE ${BUILD_DIR}/assets ${BUILD_DIR}/assets/Chapters/*/chapter.xml)
foreach(file ${skins} ${soundsets})
    list(APPEND expected share/quorvane/${file})
endforeach()
foreach(file ${expected})
    if(NOT EXISTS ${prefix}/${file})
        fail("not installed: ${file}")
    endif()
endforeach()

# Nothing lands outside the folders of that layout.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(file ${installed})
    if(NOT file MATCHES
       "^(bin/quorvane|share/(quorvane|applications|icons/hicolor|metainfo|man/man1|bash-completion/completions|doc/quorvane)/.+)$")
        fail("installed outside the layout: ${file}")
    endif()
endforeach()

# The desktop entries name the installed icon and the program; the metadata
# names the menu entry.
file(READ ${prefix}/share/applications/com.quorvane.Quorvane.desktop menu_entry)
file(READ ${prefix}/share/applications/quorvane-velmar-link.desktop link_entry)
file(READ ${prefix}/share/metainfo/com.quorvane.Quorvane.metainfo.xml metainfo)
foreach(check "menu_entry;\nExec=quorvane\n" "menu_entry;\nIcon=com.quorvane.Quorvane\n"
              "link_entry;\nExec=quorvane link %u\n" "link_entry;\nIcon=com.quorvane.Quorvane\n"
              "link_entry;\nMimeType=x-scheme-handler/quorvane-velmar;\n"
              "metainfo;<launchable type=\"desktop-id\">com.quorvane.Quorvane.desktop<"
              "metainfo;<release version=\"${VERSION}\"")
    list(GET check 0 var)
    list(GET check 1 text)
    string(FIND "${${var}}" "${text}" at)
    if(at EQUAL -1)
        fail("${var} lacks \"${text}\"")
    endif()
endforeach()

# Run from another folder, with a search path that holds no build tree.
set(program ${prefix}/bin/quorvane)
set(env ${CMAKE_COMMAND} -E env PATH=/usr/bin:/bin)
execute_process(COMMAND ${env} ${program} --version WORKING_DIRECTORY ${work}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "quorvane ${VERSION}\n")
    fail("--version: status ${rc}, printed \"${out}\" ${err}")
endif()

execute_process(
    COMMAND ${env} ${program} --screenshot shot.png --run-for 1 --data-dir data --log-file log
    WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${work}/log log)
if(NOT rc EQUAL 0)
    fail("--screenshot: status ${rc}: ${out}${err}\n${log}")
endif()
file(SIZE ${work}/shot.png shot_bytes)
if(shot_bytes LESS 10000)
    fail("--screenshot wrote ${shot_bytes} bytes")
endif()
# Its resources come from the installation alone, not from the build tree.
string(FIND "${log}" "built-in resources from ${prefix}/share/quorvane\n" at)
if(at EQUAL -1)
    fail("the installed program does not read ${prefix}/share/quorvane alone:\n${log}")
endif()

# Every option the help texts name is in the manual page and the completion.
file(READ ${BUILD_DIR}/tools/package/quorvane.1 manual)
file(READ ${prefix}/share/bash-completion/completions/quorvane completion)
set(help "")
foreach(tool "" play "soundset inspect" "soundset list" "soundset install" "soundset manifest"
        link)
    separate_arguments(words UNIX_COMMAND "${tool}")
    execute_process(COMMAND ${env} ${program} help ${words} WORKING_DIRECTORY ${work}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: quorvane")
        fail("quorvane help ${tool}: status ${rc}: ${out}${err}")
    endif()
    string(APPEND help "${out}")
endforeach()
string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${help}")
list(REMOVE_DUPLICATES options)
foreach(option ${options})
    string(REPLACE "-" "\\-" escaped "${option}")
    string(FIND "${manual}" "${escaped}" in_manual)
    if(in_manual EQUAL -1)
        fail("the manual page does not describe ${option}")
    endif()
    if(NOT completion MATCHES "[ '\n]${option}[ '\n)]")
        fail("bash completion does not offer ${option}")
    endif()
endforeach()

# The installed entry already serves the default data folder; another
# folder gets a per-user entry like the installed one, for the installed
# program.
set(user_apps ${work}/xdg/applications)
set(desktop_env ${CMAKE_COMMAND} -E env --unset=QUORVANE_DATA_DIR PATH=/usr/bin:/bin
                XDG_DATA_HOME=${work}/xdg XDG_DATA_DIRS=${prefix}/share)
execute_process(COMMAND ${desktop_env} ${program} --install-desktop-entry
                WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "no per-user" OR EXISTS ${user_apps})
    fail("--install-desktop-entry beside the installed entry: status ${rc}: ${out}${err}")
endif()
execute_process(COMMAND ${desktop_env} ${program} --install-desktop-entry --data-dir ${work}/d
                WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(user_entry_file ${user_apps}/quorvane-velmar-link.desktop)
if(NOT rc EQUAL 0 OR NOT EXISTS ${user_entry_file})
    fail("--install-desktop-entry --data-dir: status ${rc}: ${out}${err}")
else()
    file(READ ${user_entry_file} user_entry)
    set(user_exec "Exec=\"${program}\" link %u --data-dir \"${work}/d\"\n")
    string(REPLACE "${user_exec}" "Exec=quorvane link %u\n" same_entry "${user_entry}")
    if(NOT same_entry STREQUAL link_entry)
        fail("the per-user entry differs from the installed one beyond its Exec line:\n"
             "${user_entry}\n---\n${link_entry}")
    endif()
endif()

if(failures)
    list(LENGTH failures count)
    message(FATAL_ERROR "${count} check(s) of the installed layout failed")
endif()

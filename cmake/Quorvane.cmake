# Helpers shared by every folder's CMakeLists.txt.

set(QUORVANE_WARNINGS -Wall -Wextra -Wshadow)

# The adapters: each implements platform interfaces (platform/*.h) over one
# real library. Subsystem libraries link only platform_core, the interfaces
# and lower subsystems; programs (the player, tests, benchmarks) get the
# adapters through quorvane_link_program().
set(QUORVANE_ADAPTERS platform_openal platform_sdl platform_curl platform_sqlite platform_openssl
                      platform_xml platform_json platform_sndfile platform_beast
                      platform_httplib platform_inotify platform_pcre2 platform_soxr
                      platform_icu)

# quorvane_link_program(TARGET ITEMS...): links a program to ITEMS and every
# adapter. The libraries of this project among them, with everything of ours
# they link, form one group that the linker rescans, so that an interface a
# subsystem calls finds its adapter whatever the order.
function(quorvane_link_program target)
    set(ours "")
    set(others "")
    set(todo ${ARGN} ${QUORVANE_ADAPTERS} platform_core)
    while(todo)
        list(POP_FRONT todo item)
        if(item IN_LIST ours OR item IN_LIST others)
            continue()
        endif()
        set(imported TRUE)
        if(TARGET ${item})
            get_target_property(imported ${item} IMPORTED)
        endif()
        if(imported)
            # Only what the program names itself; our libraries link their own.
            if(item IN_LIST ARGN)
                list(APPEND others ${item})
            endif()
            continue()
        endif()
        list(APPEND ours ${item})
        get_target_property(deps ${item} LINK_LIBRARIES)
        if(deps)
            list(APPEND todo ${deps})
        endif()
    endwhile()
    string(REPLACE ";" "," group "${ours}")
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>" ${others})
endfunction()

# quorvane_library(NAME [DIR dir] [LINKS ...] [PRIVATE_LINKS ...])
# One static library from every .cpp under DIR (default: the current folder,
# not recursing). Includes resolve from the repository root ("platform/log.h").
function(quorvane_library name)
    cmake_parse_arguments(ARG "" "DIR" "LINKS;PRIVATE_LINKS" ${ARGN})
    if(NOT ARG_DIR)
        set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${QUORVANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()

# quorvane_test(NAME LINKS ...): one GoogleTest binary from every .cpp in the
# current folder, registered with CTest, linked with the shared test helpers
# (tests/support). Tests run with SDL's dummy drivers and a time-out.
function(quorvane_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LINKS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${QUORVANE_WARNINGS})
    quorvane_link_program(${name} ${ARG_LINKS})
    target_link_libraries(${name} PRIVATE test_helpers GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE QUORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                   ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;QUORVANE_QUIET_LOG=1")
endfunction()

# quorvane_bench(NAME SOURCES ... LINKS ...): a Google Benchmark program (not run by CTest).
function(quorvane_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${QUORVANE_WARNINGS})
    quorvane_link_program(${name} ${ARG_LINKS})
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
endfunction()

# quorvane_static_libraries(OUT DIR): the static libraries defined in DIR and
# the folders below it so far, in OUT.
function(quorvane_static_libraries out dir)
    set(found "")
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        quorvane_static_libraries(below ${sub})
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Third-party libraries for the MinGW-w64 cross build (included from host/ when WIN32).
# Debian ships nlohmann-json and GoogleTest as sources usable for any target, zlib for
# MinGW as a package, and libsodium, libzip and SQLite only for Linux: those are
# cross-built by scripts/set-up.d/windows-deps.sh into a static prefix.

# nlohmann-json is header-only, but -I/usr/include would put the Linux C headers in
# front of MinGW's; a folder holding nothing but a link to it keeps them apart.
set(QUORVANE_MINGW_JSON_INCLUDE ${PROJECT_BINARY_DIR}/mingw-json-include)
file(MAKE_DIRECTORY ${QUORVANE_MINGW_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${QUORVANE_MINGW_JSON_INCLUDE}/nlohmann SYMBOLIC)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${QUORVANE_MINGW_JSON_INCLUDE})
endif()

# libsodium, libzip and SQLite through their pkg-config files, as on Linux, but from the
# static cross-built prefix: --static adds the libraries they need in turn (zlib,
# advapi32), and SODIUM_STATIC stops sodium's headers asking for a DLL.
set(QUORVANE_MINGW_DEPS "${PROJECT_SOURCE_DIR}/build/mingw-deps/prefix"
    CACHE PATH "Prefix holding the cross-built libsodium, libzip and SQLite")
foreach(library libsodium libzip sqlite3)
  if(NOT EXISTS ${QUORVANE_MINGW_DEPS}/lib/pkgconfig/${library}.pc)
    message(FATAL_ERROR "No cross-built ${library} in ${QUORVANE_MINGW_DEPS}: "
                        "run scripts/set-up (or scripts/set-up.d/windows-deps.sh) first")
  endif()
endforeach()
set(ENV{PKG_CONFIG_LIBDIR}
    "${QUORVANE_MINGW_DEPS}/lib/pkgconfig:/usr/${QUORVANE_MINGW_TRIPLET}/lib/pkgconfig")
set(PKG_CONFIG_ARGN --static)
list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVANE_MINGW_DEPS})
# Static archives only: MinGW's zlib also comes as an import library, which
# would make every program need a zlib1.dll that no Windows machine has.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
find_package(PkgConfig REQUIRED)
add_compile_definitions(SODIUM_STATIC)

# GoogleTest built from Debian's sources with this toolchain; its own build defines
# the GTest:: names that find_package(GTest) gives on Linux.
if(BUILD_TESTING AND NOT TARGET GTest::gtest_main)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(gtest_target gtest gtest_main gmock gmock_main)
    # Third-party code: our warning flags (and -Werror in CI) are not its business.
    set_property(TARGET ${gtest_target} PROPERTY COMPILE_OPTIONS -w)
  endforeach()
endif()

# Test programs run through Wine in a prefix of this build, never the user's ~/.wine.
# Tests are listed when ctest runs, not after each link, so building never starts
# Wine (whose helpers would hold the build's output pipe open).
set(QUORVANE_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${QUORVANE_WINEPREFIX}
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

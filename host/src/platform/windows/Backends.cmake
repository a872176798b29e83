# System libraries of the Windows backends (all part of MinGW-w64).
target_link_libraries(quorvane_platform PUBLIC
  advapi32   # registry, Credential Manager
  shell32    # known folders, ShellExecuteW, CommandLineToArgvW, the app user model id
  user32     # the single-instance handover window
  ole32      # CoTaskMemFree for known-folder paths
  winhttp)   # the updater's HTTPS client
# Windows 10 API level: SHGetKnownFolderPath, FindFirstFileExW's large fetch.
target_compile_definitions(quorvane_platform PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00
                                                    WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# quorvane_windows_program_resources(<target> [MANIFEST <manifest.in>]): the
# version resource (product and file version, product name, description,
# company), the program icon and, when given, the application manifest.
function(quorvane_windows_program_resources target)
  cmake_parse_arguments(RESOURCES "" "MANIFEST" "" ${ARGN})
  set(QUORVANE_PROGRAM_NAME ${target})
  set(QUORVANE_PROGRAM_ICON ${PROJECT_SOURCE_DIR}/host/icons/icon.ico)
  set(depends ${QUORVANE_PROGRAM_ICON})
  set(QUORVANE_PROGRAM_MANIFEST_RESOURCE "")
  if(RESOURCES_MANIFEST)
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${RESOURCES_MANIFEST} ${manifest} @ONLY)
    # 1 = CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 = RT_MANIFEST
    set(QUORVANE_PROGRAM_MANIFEST_RESOURCE "1 24 \"${manifest}\"")
    list(APPEND depends ${manifest})
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/host/src/platform/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${depends})
endfunction()

# quorvane-headless.exe is defined later (host/tools); it stays a console program,
# since it speaks over standard input and output, and carries the resources too.
function(quorvane_attach_headless_resources)
  if(TARGET quorvane-headless)
    quorvane_windows_program_resources(quorvane-headless)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}/host CALL quorvane_attach_headless_resources)

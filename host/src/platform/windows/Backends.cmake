# System libraries of the Windows backends (all part of MinGW-w64).
target_link_libraries(quorvane_platform PUBLIC
  advapi32   # registry, Credential Manager
  shell32    # known folders, ShellExecuteW
  ole32      # CoTaskMemFree for known-folder paths
  winhttp)   # the updater's HTTPS client
# Windows 10 API level: SHGetKnownFolderPath, FindFirstFileExW's large fetch.
target_compile_definitions(quorvane_platform PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00
                                                    WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# quorvane_windows_program_resources(<target>): the version resource (product and
# file version, product name, description, company) and the program icon.
function(quorvane_windows_program_resources target)
  set(QUORVANE_PROGRAM_NAME ${target})
  set(QUORVANE_PROGRAM_ICON ${PROJECT_SOURCE_DIR}/host/icons/icon.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/host/src/platform/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${QUORVANE_PROGRAM_ICON})
endfunction()

# quorvane-headless.exe is defined later (host/tools); it stays a console program,
# since it speaks over standard input and output, and carries the resources too.
function(quorvane_attach_headless_resources)
  if(TARGET quorvane-headless)
    quorvane_windows_program_resources(quorvane-headless)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}/host CALL quorvane_attach_headless_resources)

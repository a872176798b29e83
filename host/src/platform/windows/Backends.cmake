# System libraries of the Windows backends (all part of MinGW-w64).
target_link_libraries(quorvane_platform PUBLIC
  advapi32   # registry, Credential Manager
  shell32    # known folders, ShellExecuteW
  ole32      # CoTaskMemFree for known-folder paths
  winhttp)   # the updater's HTTPS client
# Windows 10 API level: SHGetKnownFolderPath, FindFirstFileExW's large fetch.
target_compile_definitions(quorvane_platform PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00
                                                    WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

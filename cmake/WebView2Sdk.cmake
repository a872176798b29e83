# The WebView2 SDK for the Windows window program (included from host/ when WIN32):
# the NuGet package Microsoft.Web.WebView2 at the version pinned in
# cmake/webview2-sdk-version, fetched by scripts/set-up.d/webview2-sdk.sh into
# build/webview2-sdk. Defines webview2_sdk (headers, plus the shim MinGW-w64
# needs) and QUORVANE_WEBVIEW2_LOADER_DLL (x64), which ships beside quorvane.exe.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/webview2-sdk-version QUORVANE_WEBVIEW2_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/webview2-sdk-version)
set(QUORVANE_WEBVIEW2_SDK "${PROJECT_SOURCE_DIR}/build/webview2-sdk"
    CACHE PATH "Folder the WebView2 SDK is fetched into")
set(native ${QUORVANE_WEBVIEW2_SDK}/packages/microsoft.web.webview2/${QUORVANE_WEBVIEW2_VERSION}/build/native)
if(NOT EXISTS ${native}/include/WebView2.h)
  message(FATAL_ERROR
    "No WebView2 SDK (NuGet package Microsoft.Web.WebView2 ${QUORVANE_WEBVIEW2_VERSION}) in "
    "${QUORVANE_WEBVIEW2_SDK}: it is fetched by scripts/set-up (scripts/set-up.d/webview2-sdk.sh) "
    "with the .NET SDK's dotnet command. Install the .NET SDK (8 or newer) and run scripts/set-up "
    "again.")
endif()
set(QUORVANE_WEBVIEW2_LOADER_DLL ${native}/x64/WebView2Loader.dll)

# The runtime version the SDK was made for: the loader checks the installed
# runtime against it. The SDK names it in a header that the cross build cannot
# include (it needs the Windows SDK's own template library).
file(STRINGS ${native}/include/WebView2EnvironmentOptions.h target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
string(REGEX MATCH "[0-9.]+\"$" target_version "${target_line}")
string(REPLACE "\"" "" target_version "${target_version}")
if(target_version STREQUAL "")
  message(FATAL_ERROR "No runtime version in ${native}/include/WebView2EnvironmentOptions.h")
endif()

add_library(webview2_sdk INTERFACE)
# SYSTEM: the SDK's header is not ours to warn about.
target_include_directories(webview2_sdk SYSTEM INTERFACE ${native}/include
                           ${PROJECT_SOURCE_DIR}/host/src/shell/windows/sdk-shim)
target_compile_definitions(webview2_sdk INTERFACE
                           QUORVANE_WEBVIEW2_TARGET_VERSION=L\"${target_version}\")

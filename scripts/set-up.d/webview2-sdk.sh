#!/usr/bin/env bash
# Fetches the WebView2 SDK (headers and WebView2Loader.dll) that quorvane.exe is
# built against: one pinned version of the NuGet package Microsoft.Web.WebView2,
# through the .NET SDK's own client (`dotnet restore` of a project that only
# downloads it), into build/webview2-sdk. Idempotent: a fetched version is kept.
# Nothing of the package is committed. Without dotnet the Windows build cannot be
# made; the message below is also what the windows stage fails with.
set -euo pipefail
cd "$(dirname "$0")/../.."

version=$(cat cmake/webview2-sdk-version)
sdk=${QUORVANE_WEBVIEW2_SDK:-$PWD/build/webview2-sdk}
package=$sdk/packages/microsoft.web.webview2/$version

if [ -f "$package/build/native/include/WebView2.h" ]; then
  echo "webview2-sdk: using Microsoft.Web.WebView2 $version from $sdk"
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  # Not fatal for set-up: every other stage runs without it.
  echo "webview2-sdk: the .NET SDK's dotnet command is missing; it fetches the WebView2 SDK" \
    "(NuGet package Microsoft.Web.WebView2 $version) that quorvane.exe is built against." \
    "Install the .NET SDK (8 or newer) and run scripts/set-up again." >&2
  exit 0
fi
mkdir -p "$sdk/project"
# The project only names the package; restoring it targets the SDK's own
# framework, so nothing beyond the package itself is downloaded.
cat >"$sdk/project/webview2-sdk.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net\$(BundledNETCoreAppTargetFrameworkVersion)</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
for attempt in 1 2 3; do
  if dotnet restore "$sdk/project/webview2-sdk.csproj" --packages "$sdk/packages" \
    --verbosity quiet; then
    break
  fi
  [ "$attempt" -lt 3 ] || { echo "webview2-sdk: fetching Microsoft.Web.WebView2 $version failed" >&2; exit 1; }
  sleep 5
done
echo "webview2-sdk: fetched Microsoft.Web.WebView2 $version into $sdk"

#!/usr/bin/env bash
# Cross-builds the libraries the Windows layer needs that Debian ships for Linux only
# (libsodium, libzip, SQLite) from Debian's own source packages, as static MinGW-w64 libraries
# in build/mingw-deps/prefix. Idempotent: a stamp naming the source versions skips
# the work once it is done. The source index comes from a private apt list made from
# the machine's own apt sources, so the machine's apt configuration stays as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

deps=${QUORVANE_MINGW_DEPS:-$PWD/build/mingw-deps}
prefix=$deps/prefix
triplet=x86_64-w64-mingw32
stamp=$prefix/.built
packages=(libsodium libzip sqlite3)

apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$deps/apt/sources.list.d"
  -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache"
  -o "APT::Sandbox::User=$(id -un)" -o Acquire::Retries=5 -qq)

# Built once; QUORVANE_MINGW_DEPS_REFRESH=1 rebuilds from the archive's current sources.
# A prefix built before a package joined the list is built again.
built_all() {
  [ -f "$stamp" ] || return 1
  for package in "${packages[@]}"; do
    grep -q "^$package=" "$stamp" || return 1
  done
}
if built_all && [ -z "${QUORVANE_MINGW_DEPS_REFRESH:-}" ]; then
  echo "windows-deps: using $(tr '\n' ' ' <"$stamp")from $prefix"
  exit 0
fi
# The source packages come from the archive the machine's own apt sources name.
eval "$(apt-config shell source_list Dir::Etc::sourcelist/f source_parts Dir::Etc::sourceparts/d)"
apt_sources=()
for file in "$source_list" "$source_parts"/*.list "$source_parts"/*.sources; do
  [ -f "$file" ] && apt_sources+=("$file")
done
mkdir -p "$deps/apt/sources.list.d" "$deps/apt/lists/partial" "$deps/apt/cache" "$deps/src"
awk -f "$repo/scripts/set-up.d/deb-src-sources.awk" "${apt_sources[@]}" /dev/null \
  >"$deps/apt/sources.list.d/machine.sources"
if [ ! -s "$deps/apt/sources.list.d/machine.sources" ]; then
  echo "windows-deps: the machine's apt sources ($source_list, $source_parts) name no archive" >&2
  exit 1
fi

apt-get "${apt_private[@]}" update
wanted=""
for package in "${packages[@]}"; do
  version=$(apt-cache "${apt_private[@]}" showsrc "$package" \
    | awk '/^Version:/ { print $2 }' | sort -V | tail -1)
  wanted+="$package=$version"$'\n'
done
rm -rf "$deps/src" "$prefix"
mkdir -p "$deps/src" "$prefix"
cd "$deps/src"
apt-get "${apt_private[@]}" source --download-only $(echo "$wanted" | xargs)
for dsc in *.dsc; do
  dpkg-source --no-check -x "$dsc" "${dsc%%_*}" >/dev/null
done

build_libsodium() {
  cd libsodium
  autoreconf -fi
  ./configure --host=$triplet --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking CC=$triplet-gcc-posix
  make -j2
  make install
}

build_libzip() {
  cmake -S libzip -B libzip/build-mingw -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF
  cmake --build libzip/build-mingw -j 2
  cmake --install libzip/build-mingw
}

# The library alone, compiled from the single-file amalgamation that its own
# build makes on this machine (with tclsh): the source tree's configure takes a
# cross build for Unix.
build_sqlite3() {
  mkdir -p sqlite3/build-native
  (cd sqlite3/build-native && ../configure --disable-tcl --disable-readline --disable-editline \
    && make sqlite3.c)
  cd sqlite3/build-native
  $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 \
    -c sqlite3.c -o sqlite3.o
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  $triplet-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
  version=$(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' sqlite3.h)
  printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    'Name: SQLite' 'Description: SQL database engine' "Version: $version" \
    'Libs: -L${libdir} -lsqlite3' 'Cflags: -I${includedir}' >"$prefix/lib/pkgconfig/sqlite3.pc"
}

# The builds spend most of their time in serial configure checks, so they run
# side by side.
start=$(date +%s)
echo "windows-deps: building ${packages[*]} for $triplet"
jobs=()
for package in "${packages[@]}"; do
  "build_$package" >"$package.log" 2>&1 &
  jobs+=("$package:$!")
done
for job in "${jobs[@]}"; do
  if ! wait "${job#*:}"; then
    tail -n 30 "${job%%:*}.log" >&2
    echo "windows-deps: building ${job%%:*} failed (log: $deps/src/${job%%:*}.log)" >&2
    exit 1
  fi
done

printf '%s' "${wanted%$'\n'}" >"$stamp"
echo "windows-deps: built in $(($(date +%s) - start)) s into $prefix"

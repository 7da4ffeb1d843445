#!/bin/sh
# The example host compiled and linked with what pkg-config gives for the unpacked SDK, then run,
# as the README's recipe does: the run path from the package's libdir, no LD_LIBRARY_PATH.
# usage: pkg_config_host.sh SDK LIBDIR OUTPUT VERSION PKG-CONFIG CC
set -eu
sdk=$1 libdir=$2 output=$3 version=$4 pkg_config=$5 cc=$6
export PKG_CONFIG_PATH="$sdk/$libdir/pkgconfig"
found=$("$pkg_config" --modversion ostrel_math)
if [ "$found" != "$version" ]; then
  echo "pkg-config gives version $found, the project is $version" >&2
  exit 1
fi
# shellcheck disable=SC2046  # the flags are words
"$cc" -Wall -Wextra -Werror $("$pkg_config" --cflags ostrel_math) -o "$output" \
  "$sdk/share/ostrel/examples/example_host.c" $("$pkg_config" --libs ostrel_math) \
  -Wl,-rpath,"$("$pkg_config" --variable=libdir ostrel_math)"
env -u LD_LIBRARY_PATH "$output"

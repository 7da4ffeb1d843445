#!/bin/sh
# A host built the way an MSVC project builds one, against the unpacked SDK: compiled for the MSVC
# target by clang, linked by lld-link against the installed .lib files alone (no C run-time), run
# beside copies of the DLLs.
# usage: msvc_host.sh SDK WORK SOURCE CLANG TARGET LLD-LINK [EMULATOR...]
set -eu
sdk=$1 work=$2 source=$3 clang=$4 target=$5 lld_link=$6
shift 6
rm -rf "$work"
mkdir -p "$work"
"$clang" --target="$target" -ffreestanding -O1 -Wall -Wextra -Werror -I"$sdk/include" \
  -c "$source" -o "$work/host.obj"
"$lld_link" /nologo /nodefaultlib /entry:hostMain /subsystem:console "$work/host.obj" \
  "$sdk/lib/ostrel_math.lib" "$sdk/lib/ostrelm_math.lib" /out:"$work/msvc_link_host.exe"
cp "$sdk/bin/ostrel_math.dll" "$sdk/bin/ostrelm_math.dll" "$work/"
cd "$work"
exec "$@" ./msvc_link_host.exe

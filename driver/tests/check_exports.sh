#!/usr/bin/env bash
# Fails unless the DLL's export table names the library Driver.dll and holds exactly one entry,
# the decorated IDriverManager::instance. Usage: check_exports.sh <objdump> <dll>
set -euo pipefail
table=$("$1" -p "$2")
name=$(sed -n 's/^Name[[:space:]]*[0-9a-fA-F]* //p' <<<"$table" | tr -d '\r')
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
functions=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$table" | head -1)
echo "library name: $name"
echo "exports: $exports"
[ "$name" = "Driver.dll" ] || { echo "FAIL: export directory names '$name'"; exit 1; }
[ "$exports" = '?instance@IDriverManager@@SAPAV1@XZ' ] || { echo "FAIL: exports differ"; exit 1; }
[ "$((16#$functions))" -eq 1 ] || { echo "FAIL: $functions exported functions"; exit 1; }

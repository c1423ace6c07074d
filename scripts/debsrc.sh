# shellcheck shell=bash
# Sourced by the scripts that build dependencies from Debian's source packages.

# The cache folder of scripts/<name>: $<override> when set, else kelo-<name> in the user's
# cache folder.
debsrc_cache() {
  local name="$1" override="${!2:-}"
  printf '%s\n' "${override:-${XDG_CACHE_HOME:-$HOME/.cache}/kelo-$name}"
}

# The versions of source package $1 that apt offers, newest first, one a line.
debsrc_versions() {
  local v sorted=() i
  while read -r v; do
    # Insertion by Debian's own ordering of versions; apt lists them in the order of its sources.
    for ((i = 0; i < ${#sorted[@]}; i++)); do
      dpkg --compare-versions "$v" gt "${sorted[i]}" && break
    done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -u)
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# The newest version of source package $1 that apt offers, or nothing.
debsrc_version() {
  debsrc_versions "$1" | head -1
}

# Unpacks source package $1 at version $2 (patches applied) as folder $3, which must not exist.
debsrc_fetch() {
  local pkg="$1" ver="$2" dest="$3" tmp d
  mkdir -p "$(dirname "$dest")"
  tmp="$(mktemp -d "$(dirname "$dest")/.get-XXXXXX")"
  if ! (cd "$tmp" && apt-get source -q --only-source "$pkg=$ver" >/dev/null 2>&1); then
    echo "$(basename "$0"): apt-get source $pkg failed" >&2
    rm -rf "$tmp"
    return 1
  fi
  d="$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)"
  mv "$d" "$dest"
  rm -rf "$tmp"
  # Callers may run this where a failing step does not end the script, so the result is checked.
  [ -d "$dest" ] || { echo "$(basename "$0"): unpacking $pkg failed" >&2; return 1; }
}

# ace_build <source> <build folder> <config.h> <platform_macros.GNU> <prefix> <jobs>: ACE's core
# library as a static archive from Debian's source folder, with the given configuration header and
# platform rules (texts), into <prefix>/lib, and its headers (with the inline and template sources
# they include) into <prefix>/include. ACE builds in its tree, so the parts that the core library
# needs are copied into the build folder first; ACE's project generator writes the core library's
# makefile.
ace_build() {
  local src="$1" bdir="$2" config="$3" macros="$4" prefix="$5" jobs="$6"
  mkdir -p "$bdir" && cp -a "$src/ace" "$src/include" "$src/bin" "$src/MPC" "$bdir/" || return 1
  printf '%s\n' "$config" > "$bdir/ace/config.h"
  printf '%s\n' "$macros" > "$bdir/include/makeinclude/platform_macros.GNU"
  (
    export ACE_ROOT="$bdir" MPC_ROOT="$bdir/MPC"
    cd "$bdir/ace" && perl "$bdir/bin/mpc.pl" -type gnuace -static ace.mpc &&
      make -C "$bdir/ace" -f GNUmakefile.ACE -j "$jobs" static_libs_only=1
  ) || return 1
  rm -rf "$prefix/include/ace"
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$bdir/ace/libACE.a" "$prefix/lib/"
  (cd "$bdir" && find ace -path ace/.obj -prune -o -type f \( -name '*.h' -o -name '*.inl' -o -name '*.cpp' \) \
    -print0 | xargs -0 cp --parents -t "$prefix/include")
}

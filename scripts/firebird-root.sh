# Sourced. Helpers for private Firebird roots (a folder that FIREBIRD names).
#
# kolmira_fb_system_root
#   prints the system's Firebird 3 folder (the one holding the engine plugin);
#   returns 1 when the embedded engine (firebird3.0-server-core) is missing.
# kolmira_fb_make_root <folder>
#   lays out a Firebird root in <folder> over the system's files: messages,
#   plugins.conf, links to the plugins, and intl/ as a real copy (the engine
#   refuses a symlinked libfbintl.so and reports WIN1250 as not installed).
#   The caller writes <folder>/firebird.conf (kolmira_fb_put_file does it
#   safely).
#   A root may be made again while programs use it (a benchmark run while
#   another one of the same folder goes on): a file that is already there with
#   the same bytes is left alone, and any other is replaced by a new file
#   renamed over the old name, never rewritten in place. A running program
#   keeps its mapping of the old file; copying over a shared library it has
#   loaded would truncate the file under it, and the kernel then drops the
#   program's relocated pages of the library: the next call through them
#   jumps to a raw file offset (SIGSEGV at a small address).
# kolmira_fb_put_file <file>
#   writes standard input to <file> that way.

kolmira_fb_system_root() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0; do
    if [ -f "$d/plugins/libEngine12.so" ]; then
      printf '%s\n' "$d"
      return 0
    fi
  done
  echo "Firebird 3 engine not found (firebird3.0-server-core)" >&2
  return 1
}

# Copies <source> (links followed) to <target> unless it holds the same
# bytes already; the copy takes the name by a rename.
kolmira_fb_copy_file() {
  local source="$1" target="$2"
  cmp -s "$source" "$target" && return 0
  cp -L "$source" "$target.new.$$" && mv -f "$target.new.$$" "$target"
}

# Makes <target> a symbolic link to <source> unless it is one already; the
# link takes the name by a rename.
kolmira_fb_link_file() {
  local source="$1" target="$2"
  [ -L "$target" ] && [ "$(readlink "$target")" = "$source" ] && return 0
  ln -sfn "$source" "$target.new.$$" && mv -fT "$target.new.$$" "$target"
}

kolmira_fb_put_file() {
  local target="$1"
  cat > "$target.new.$$" || return 1
  if cmp -s "$target.new.$$" "$target"; then
    rm -f "$target.new.$$"
  else
    mv -f "$target.new.$$" "$target"
  fi
}

kolmira_fb_make_root() {
  local root="$1" system f
  system="$(kolmira_fb_system_root)" || return 1
  mkdir -p "$root/intl" "$root/plugins"
  kolmira_fb_copy_file "$system/intl/libfbintl.so" "$root/intl/libfbintl.so" || return 1
  kolmira_fb_copy_file "$system/intl/fbintl.conf" "$root/intl/fbintl.conf" || return 1
  for f in "$system"/plugins/*.so; do kolmira_fb_link_file "$f" "$root/plugins/${f##*/}" || return 1; done
  kolmira_fb_copy_file "$system/firebird.msg" "$root/firebird.msg" || return 1
  if [ -e "$system/plugins.conf" ]; then
    kolmira_fb_copy_file "$system/plugins.conf" "$root/plugins.conf" || return 1
  fi
}

# Sourced. Helpers for private Firebird roots (a folder that FIREBIRD names).
#
# kolmira_fb_system_root
#   prints the system's Firebird 3 folder (the one holding the engine plugin);
#   returns 1 when the embedded engine (firebird3.0-server-core) is missing.
# kolmira_fb_make_root <folder>
#   lays out a Firebird root in <folder> over the system's files: messages,
#   plugins.conf, links to the plugins, and intl/ as a real copy (the engine
#   refuses a symlinked libfbintl.so and reports WIN1250 as not installed).
#   The caller writes <folder>/firebird.conf.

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

kolmira_fb_make_root() {
  local root="$1" system f
  system="$(kolmira_fb_system_root)" || return 1
  mkdir -p "$root/intl" "$root/plugins"
  cp "$system/intl/libfbintl.so" "$root/intl/"
  cp -L "$system/intl/fbintl.conf" "$root/intl/"
  for f in "$system"/plugins/*.so; do ln -sf "$f" "$root/plugins/"; done
  cp -L "$system/firebird.msg" "$root/"
  cp -L "$system/plugins.conf" "$root/" 2>/dev/null || true
}

# Settings and helpers shared by the project's scripts. Sourced, not run.
#
# Root's own state of the scripts (lock, pid and log files) lives in
# KOLMIRA_STATE_DIR, a folder that only root writes; nothing the firebird
# service account controls is written, deleted or signalled by root.

KOLMIRA_STATE_DIR=/run/kolmira
# The machine's Firebird: the administrator's password as the package keeps it
# (root only), and the file where the register's own database user's password
# is kept (root only).
KOLMIRA_FB_ADMIN_FILE=/etc/firebird/3.0/SYSDBA.password
KOLMIRA_DB_USER=KOLMIRA
KOLMIRA_DB_USER_FILE=/etc/kolmira/database-user.password

# "sudo" for a step that needs root when the caller is not root, else nothing.
kolmira_sudo() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$(basename "$0"): this step needs root and sudo is not installed: $*" >&2
    return 1
  fi
}

kolmira_need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): run as root (sudo $0 ...)" >&2
    exit 1
  fi
}

# A folder that must belong to root and be written by root alone: created
# when missing, refused when it is a symbolic link or anything else.
kolmira_root_folder() {
  local d="$1" mode="${2:-0755}"
  if [ ! -e "$d" ] && [ ! -L "$d" ]; then
    install -d -o root -g root -m "$mode" "$d"
  fi
  if [ -L "$d" ] || [ ! -d "$d" ]; then
    echo "$(basename "$0"): $d is not a folder (or is a symbolic link); refused" >&2
    return 1
  fi
  if [ "$(stat -c %u "$d")" != 0 ] || [ $((8#$(stat -c %a "$d") & 8#022)) -ne 0 ]; then
    echo "$(basename "$0"): $d must belong to root and be writable by root alone; refused" >&2
    return 1
  fi
}

# The state folder, ready for use (root only).
kolmira_state_dir() { kolmira_root_folder "$KOLMIRA_STATE_DIR" 0755; }

# Reads KEY=value from a root-only file of shell assignments (such as the
# package's SYSDBA.password) without running it: the last assignment wins and
# one pair of surrounding quotes is taken off. Refuses a symbolic link, a file
# of another owner and one that others may write.
kolmira_read_secret_file() { # <file> <key>
  local f="$1" key="$2" value
  if [ -L "$f" ] || [ ! -f "$f" ]; then return 1; fi
  if [ "$(stat -c %u "$f")" != 0 ] || [ $((8#$(stat -c %a "$f") & 8#022)) -ne 0 ]; then
    echo "$(basename "$0"): $f must belong to root and be writable by root alone; not used" >&2
    return 1
  fi
  value="$(sed -n "s/^[[:space:]]*$key=//p" "$f" | tail -n 1)"
  case "$value" in
    \"*\") value="${value:1:${#value}-2}" ;;
    \'*\') value="${value:1:${#value}-2}" ;;
  esac
  printf '%s' "$value"
}

# A random password of letters and digits, 20 by default (about 119 bits):
# the register's parameter file and dialog hold at most 20 characters.
kolmira_random_password() { head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "${1:-20}"; }

# Ends a Firebird server for sure: TERM and KOLMIRA_FB_STOP_WAIT seconds (20)
# to shut down, then KILL and up to 10 s more. <still-runs> is a command that
# succeeds while the pid is still that server (not a zombie, nor a process that
# took the number over). 0: it ended on TERM; 2: it had to be killed (its lock
# files are left behind); 1: it did not end.
kolmira_fb_end_server() { # <pid> <still-runs>
  local pid=$1 still_runs=$2 tries wait=${KOLMIRA_FB_STOP_WAIT:-20}
  [[ "$wait" =~ ^[0-9]+$ ]] || wait=20
  kill -TERM "$pid" 2>/dev/null || true
  for tries in $(seq $((wait * 10))); do
    "$still_runs" "$pid" || return 0
    sleep 0.1
  done
  ! "$still_runs" "$pid" || kill -KILL "$pid" 2>/dev/null || true
  for tries in $(seq 100); do
    "$still_runs" "$pid" || return 2
    sleep 0.1
  done
  return 1
}

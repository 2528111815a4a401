# SPDX-License-Identifier: MIT
# Sourced by the install scripts: which Debian packages are missing, and how
# to install them (apt-get as root, through sudo otherwise).

# apt_missing PACKAGE...: sets `missing` to those of PACKAGE not installed.
apt_missing() {
  missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
}

# apt_as_root WHAT: sets `sudo` (the command prefix) and `how` (its name for
# messages); without root and without sudo it says that WHAT is missing and
# exits with status 1.
apt_as_root() {
  sudo=()
  how="apt-get"
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "$1 missing: ${missing[*]}; install them as root (no sudo here)" >&2
      exit 1
    fi
    sudo=(sudo)
    how="sudo apt-get"
  fi
}

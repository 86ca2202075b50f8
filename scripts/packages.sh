# Sourced by the set-up scripts. `install_missing [--arch ARCH] PACKAGE...`
# installs the Debian packages named that are not installed yet, and
# nothing else (apt-get, as root or through sudo). --arch first adds a
# foreign architecture whose packages are named as `name:ARCH`.
install_missing() {
  local arch="" sudo_cmd="" p
  if [ "${1:-}" = "--arch" ]; then
    arch="$2"
    shift 2
  fi
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  if [ -n "$arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo_cmd dpkg --add-architecture "$arch"
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

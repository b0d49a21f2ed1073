#!/usr/bin/env bash
# The installer in a Wine prefix of its own, made fresh for each run: a silent install into a folder with spaces and
# accents, the installed program started from its Start-menu shortcut, an upgrade to the next version while the
# program runs, and a silent uninstall; the settings file and the work folders' files outlive all of it.
# Runs inside scripts/with-wine's environment (a display, code page 1252).
#   run-installer-test.sh INSTALLER VERSION NEXT_INSTALLER NEXT_VERSION PROBE WORK_FOLDER
set -euo pipefail
installer=$1 version=$2 next_installer=$3 next_version=$4 probe=$5 work=$6

export WINEPREFIX=$work/prefix
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"  # no menu entries on the host
WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true  # a server left by an interrupted run
rm -rf "$work"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine wineboot >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

drive_c=$WINEPREFIX/drive_c
install_folder='C:\Program Files\Pavesca Cobranza\Ruvelta Año'
installed=$drive_c/'Program Files/Pavesca Cobranza/Ruvelta Año'
shortcuts=$drive_c/ProgramData/Microsoft/Windows/'Start Menu'/Programs/Ruvelta
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ruvelta\Ruvelta.lnk'
registration='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruvelta'
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
settings_file=$drive_c/Pavesca/ieMST

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# The data of one registry value, or nothing when the key or the value is missing. reg writes to a pipe in the OEM
# code page, 437 with the code page 1252 that scripts/with-wine sets.
registry_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
expect_value() {  # key name expected
  local actual
  actual=$(registry_value "$1" "$2")
  [ "$actual" = "$3" ] || fail "$1 $2 is '$actual', expected '$3'"
}
# Runs the probe with its output in a file: the program it starts keeps running after the probe ends.
probe() {
  local status=0
  wine "$probe" "$@" >"$work/probe.out" 2>&1 || status=$?
  tr -d '\r' <"$work/probe.out" | sed 's/^/  probe: /'
  return "$status"
}
start_program_from_shortcut() {
  probe start "$shortcut" || fail "the installed program did not show its window"
  grep -qxF "shortcut target: $install_folder\\Ruvelta.exe" <(tr -d '\r' <"$work/probe.out") ||
    fail "the shortcut does not point at the installed program"
}
run_installer() {  # command line
  local status=0 began=$SECONDS
  wine "$@" || status=$?
  echo "  exit code $status after $((SECONDS - began)) s"
  [ "$status" -eq 0 ] || fail "the installer ended with exit code $status"
}
# The user's data, as fingerprints: the settings file and every file in the work folders.
user_data() { (cd "$drive_c" && find Pavesca Ruvelta -type f -print0 | sort -z | xargs -0 md5sum); }

step "a log-on start option that is neither 0 nor 1 is refused before anything is installed"
status=0
wine "$installer" /S /AUTOSTART=si || status=$?
[ "$status" -eq 2 ] || fail "the installer ended with exit code $status, expected 2"
[ ! -e "$drive_c/Pavesca" ] && [ ! -e "$drive_c/Program Files/Ruvelta" ] || fail "something was installed"

step "silent install of $version into a folder with spaces and accents"
# /D= takes the rest of the command line as it stands, unquoted: given through cmd, as an administrator types it.
run_installer cmd /c "$(winepath -w "$installer") /S /D=$install_folder"
for file in Ruvelta.exe Desinstalar.exe Guia/guia.html; do
  [ -f "$installed/$file" ] || fail "$file is not installed"
done
for folder in Pavesca Ruvelta/out Ruvelta/send Ruvelta/err Ruvelta/in; do
  [ -d "$drive_c/$folder" ] || fail "C:\\$folder was not made"
done
[ -f "$shortcuts/Ruvelta.lnk" ] && [ -f "$shortcuts/Guía de uso de Ruvelta.lnk" ] ||
  fail "the Start-menu shortcuts are missing: $(ls "$shortcuts" 2>&1)"
expect_value "$registration" DisplayName Ruvelta
expect_value "$registration" DisplayVersion "$version"
expect_value "$registration" Publisher Pavesca
expect_value "$registration" DisplayIcon "$install_folder\\Ruvelta.exe,0"
expect_value "$registration" UninstallString "\"$install_folder\\Desinstalar.exe\""
size=$(registry_value "$registration" EstimatedSize)
[ $((size)) -ge 1000 ] || fail "EstimatedSize is '$size' (KB), expected the program's size"
expect_value "$run_key" Ruvelta "\"$install_folder\\Ruvelta.exe\""

step "first start from the Start menu: the first-run message, the window; closing it writes the settings file"
start_program_from_shortcut
grep -q '^box: Pavesca: Debe registrar su llave de conexion.' "$work/probe.out" || fail "no first-run message"
probe close || fail "the program did not end on WM_CLOSE"
[ -s "$settings_file" ] || fail "the program wrote no settings file into C:\\Pavesca"
printf 'cartera pendiente\r\n' >"$drive_c/Ruvelta/out/cartera_pendiente.txt"
printf 'cartera enviada\r\n' >"$drive_c/Ruvelta/send/cartera_enviada.txt"
printf 'cartera con error\r\n' >"$drive_c/Ruvelta/err/cartera_error.txt"
printf 'recibo;\r\n' >"$drive_c/Ruvelta/in/kdrecibos.txt"
user_data >"$work/user-data.before"

step "upgrade to $next_version while the program runs, with the log-on start turned off"
start_program_from_shortcut
grep -q '^box:' "$work/probe.out" && fail "a box came up although the settings file exists"
run_installer "$next_installer" /S /AUTOSTART=0
probe running && fail "the program still runs after the upgrade"
expect_value "$registration" DisplayVersion "$next_version"
expect_value "$registration" InstallLocation "$install_folder"
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the log-on start is still there after /AUTOSTART=0"
user_data | diff "$work/user-data.before" - || fail "the upgrade changed the settings or the work files"

step "the upgraded program starts with the kept settings"
start_program_from_shortcut
grep -q '^box:' "$work/probe.out" && fail "a box came up: the settings were not kept"

step "silent uninstall while the program runs"
wine "$installed/Desinstalar.exe" /S  # hands over to a copy of itself in the temporary folder and ends
for _ in $(seq 600); do  # its last step removes the program folder
  [ -e "$installed" ] || break
  sleep 0.1
done
[ ! -e "$installed" ] || fail "the program folder is still there: $(ls "$installed")"
probe running && fail "the program still runs after the uninstall"
[ ! -e "$shortcuts" ] || fail "the Start-menu shortcuts are still there"
wine reg query "$registration" >/dev/null 2>&1 && fail "the uninstall registration is still there"
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the log-on start is still there"
user_data | diff "$work/user-data.before" - || fail "the uninstall changed the settings or the work files"
echo "installed, upgraded and removed; the settings and the work files were kept"

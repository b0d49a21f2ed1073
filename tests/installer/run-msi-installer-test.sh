#!/usr/bin/env bash
# The Windows Installer package under Wine's msiexec, silent as deployment tools run it, each desk a prefix of its
# own copied from one booted here: a new desk (options refused before anything is installed, an install with the
# three properties into a folder with spaces and accents, the program started from its shortcut, the removal by
# product code), a desk upgraded (refusals that leave the installed copy working, an upgrade that keeps the
# settings, a downgrade refused unless asked for), and a desk that has the NSIS installer's copy (take-overs refused
# that keep its entry and uninstaller, then one taken over).
# Runs inside scripts/with-wine's environment (a display, code page 1252).
#   run-msi-installer-test.sh PACKAGE VERSION NEXT_PACKAGE NEXT_VERSION NSIS_INSTALLER MSIINFO PROBE WORK_FOLDER
set -euo pipefail
package=$1 version=$2 next_package=$3 next_version=$4 nsis_installer=$5 msiinfo=$6 probe=$7 work=$8

export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"  # no menu entries on the host
. "$(dirname "$0")/installer_test_support.sh"
WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true  # a server left by an interrupted run
WINEPREFIX=$work/booted wineserver -k 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work/booted"
trap 'wineserver -k 2>/dev/null || true' EXIT

# One prefix booted once; each desk starts from a copy of it, with no server running.
export WINEPREFIX=$work/booted
wineserver -p
wine wineboot >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -k
wineserver -w
export WINEPREFIX=$work/prefix
new_desk() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  cp -a "$work/booted" "$WINEPREFIX"
  wineserver -p
}

drive_c=$WINEPREFIX/drive_c
default_folder=$drive_c/'Program Files/Ruvelta'
settings_file=$drive_c/Pavesca/ieMST
auto_send_choice=$drive_c/Pavesca/envio-automatico
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
company_server=https://servidor.ejemplo.com
product_code() { "$msiinfo" export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
product=$(product_code "$package")
next_product=$(product_code "$next_package")
registration="$uninstall_key\\$product"
next_registration="$uninstall_key\\$next_product"
# Wine 8 puts a per-machine package's shortcuts in the user's Start menu (Windows: the common one).
wine_user=$(id -un)
shortcuts=$drive_c/users/$wine_user/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs/Ruvelta
shortcut='C:\users\'"$wine_user"'\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Ruvelta\Ruvelta.lnk'

windows_path() { local path=${1//\//\\}; echo "Z:$path"; }  # the files outside the prefix, on Wine's Z: drive
# msiexec's exit code as a deployment tool gets it: Wine's own exit status keeps only its lowest byte. Named by its
# full path, so that no search of the current folder or PATH can miss it (cmd's 9009, seen once under load).
printf '%%SystemRoot%%\\system32\\msiexec.exe %%*\r\necho exit code %%ERRORLEVEL%%\r\n' >"$work/msiexec.bat"
msiexec_bat=$(windows_path "$work/msiexec.bat")
msiexec_runs=0
run_msiexec_for_status() {  # msiexec's arguments; sets status and log
  log=$work/msiexec-$((++msiexec_runs)).log
  status=$(wine cmd /c "$msiexec_bat" "$@" /l*v "$(windows_path "$log")" 2>/dev/null |
    tr -d '\r' | sed -n 's/^exit code //p') || true  # wine's own status is msiexec's, cut
  status=${status:-none}
  echo "  msiexec $* -> $status (log $log)"
}
run_msiexec() {
  run_msiexec_for_status "$@"
  [ "$status" = 0 ] || fail "msiexec $* ended with exit code $status"
}
# Windows ends a refused install with 1603; Wine ends one refused by a program it ran with 1627. Either way the log
# names the action that refused.
expect_refusal() {  # action that refuses, msiexec's arguments
  local action=$1
  shift
  run_msiexec_for_status "$@"
  [ "$status" = 1603 ] || [ "$status" = 1627 ] || fail "msiexec $* ended with $status, not refused"
  grep -aqE "^Action ended [0-9:]+: $action\. Return value [03]\.$" "$log" ||
    fail "the log does not show $action refusing: $(grep -a 'Return value [03]' "$log")"
}
registered() { wine reg query "$1" >/dev/null 2>&1; }
entries() { wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | grep -cE '\\(Ruvelta|\{[0-9A-F-]+\})$' || true; }
put_user_data() {
  sed -i "s|\"host\": \"[^\"]*\"|\"host\": \"https://cambiado.ejemplo.com\"|" "$settings_file"
  printf 'cartera pendiente\r\n' >"$drive_c/Ruvelta/out/cartera_pendiente.txt"
  printf 'recibo;\r\n' >"$drive_c/Ruvelta/in/kdrecibos.txt"
  user_data >"$work/user-data.before"
}
nothing_installed() {
  [ ! -e "$drive_c/Pavesca" ] && [ ! -e "$drive_c/Ruvelta" ] && [ ! -e "$default_folder" ] ||
    fail "something was installed: $(ls "$drive_c" "$drive_c/Program Files")"
  [ "$(entries)" = 0 ] || fail "the package registered itself"
  [ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the log-on start was written"
}
package_w=$(windows_path "$package")
next_package_w=$(windows_path "$next_package")

step "a new desk: options that are not understood are refused before anything is installed"
new_desk
expect_refusal BadAutostart /i "$package_w" /qn AUTOSTART=si
expect_refusal BadAutoSend /i "$package_w" /qn AUTOENVIO=si
expect_refusal ProgramFolderOutsideProgramFiles /i "$package_w" /qn 'INSTALLDIR=C:\Ruvelta programa'
expect_refusal ProgramFolderOutsideProgramFiles /i "$package_w" /qn 'INSTALLDIR=C:\Program Files\'
for address in "$company_server/" servidor.ejemplo.com ftp://servidor.ejemplo.com 'https://servidor.ejemplo.com?x=1'; do
  # The helper refuses it once it is in place; the install is undone.
  expect_refusal HelperChecksServer /i "$package_w" /qn "SERVIDOR=$address"
done
nothing_installed

step "a new desk: a silent install of $version with the three properties into a folder with spaces and accents"
install_folder='C:\Program Files\Pavesca Cobranza\Ruvelta Año'
installed=$drive_c/'Program Files/Pavesca Cobranza/Ruvelta Año'
run_msiexec /i "$package_w" /qn "SERVIDOR=$company_server" AUTOSTART=1 AUTOENVIO=1 "INSTALLDIR=$install_folder"
for file in Ruvelta.exe setup_helper.exe Guia/guia.html PolicyDefinitions/ruvelta.admx \
  PolicyDefinitions/es-ES/ruvelta.adml PolicyDefinitions/en-US/ruvelta.adml; do
  [ -f "$installed/$file" ] || fail "$file is not installed"
done
expect_work_folders
grep -qF "\"host\": \"$company_server\"" "$settings_file" ||
  fail "the settings file does not hold the server: $(cat "$settings_file")"
[ "$(cat "$auto_send_choice")" = $'EnvioAutomatico=1\r' ] ||
  fail "AUTOENVIO=1 did not write the desk's choice: $(cat "$auto_send_choice" 2>&1)"
expect_value "$run_key" Ruvelta "\"$install_folder\\Ruvelta.exe\""
expect_value "$registration" DisplayName Ruvelta
expect_value "$registration" DisplayVersion "$version"
expect_value "$registration" Publisher Pavesca
expect_value "$registration" InstallLocation "$install_folder\\"
[ "$(entries)" = 1 ] || fail "there are $(entries) entries in the list of programs"
[ -f "$shortcuts/Ruvelta.lnk" ] && [ -f "$shortcuts/Guía de uso de Ruvelta.lnk" ] ||
  fail "the Start-menu shortcuts are missing: $(ls "$shortcuts" 2>&1)"
start_program_from_shortcut "$install_folder"
expect_shown_server "$company_server"
probe close || fail "the program did not end on WM_CLOSE"
put_user_data

step "a new desk: the removal by product code keeps the settings and the work files; a second one finds nothing"
run_msiexec /x "$product" /qn
[ ! -e "$installed" ] || fail "the program folder is still there: $(ls -R "$installed")"
[ ! -e "$shortcuts" ] || fail "the Start-menu shortcuts are still there: $(ls "$shortcuts")"
! registered "$registration" || fail "the entry in the list of programs is still there"
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the log-on start is still there"
user_data | diff "$work/user-data.before" - || fail "the removal changed the settings or the work files"
run_msiexec_for_status /x "$product" /qn
[ "$status" = 1605 ] || fail "a second removal did not say that nothing is installed"

step "an upgraded desk: $version installed without the log-on start"
new_desk
run_msiexec /i "$package_w" /qn "SERVIDOR=$company_server" AUTOSTART=0
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "AUTOSTART=0 wrote the log-on start"
[ ! -e "$auto_send_choice" ] || fail "without AUTOENVIO the desk's choice was written"
printf 'EnvioAutomatico=1\r\n' >"$auto_send_choice"
choice_before=$(choice_file_identity)
put_user_data
program_before=$(fingerprint "$default_folder")

step "an upgraded desk: a bad address is refused by the installed copy's helper before that copy is removed"
expect_refusal InstalledHelperChecksServer /i "$next_package_w" /qn "SERVIDOR=$company_server/"
still_installed() {
  fingerprint "$default_folder" | diff <(echo "$program_before") - || fail "the installed program was changed"
  expect_value "$registration" DisplayVersion "$version"
  ! registered "$next_registration" || fail "the refused version was registered"
  user_data | diff "$work/user-data.before" - || fail "the refused upgrade changed the settings or the work files"
}
still_installed

step "an upgraded desk: a work folder that links elsewhere is refused before the installed copy is removed"
# Wine 8 makes no junction; a symbolic link in its drive is the reparse point it shows.
mv "$drive_c/Ruvelta" "$drive_c/Ruvelta.apartada"
ln -s "$default_folder" "$drive_c/Ruvelta"
expect_refusal InstalledHelperChecksFolders /i "$next_package_w" /qn
rm "$drive_c/Ruvelta"
mv "$drive_c/Ruvelta.apartada" "$drive_c/Ruvelta"
still_installed
start_program_from_shortcut 'C:\Program Files\Ruvelta'
expect_shown_server https://cambiado.ejemplo.com
probe close || fail "the program did not end on WM_CLOSE"

step "an upgraded desk: $next_version over $version keeps the settings, the work files and the choices"
run_msiexec /i "$next_package_w" /qn "SERVIDOR=$company_server"
expect_value "$next_registration" DisplayVersion "$next_version"
! registered "$registration" || fail "the replaced version is still in the list of programs"
[ "$(entries)" = 1 ] || fail "there are $(entries) entries in the list of programs"
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the upgrade turned the log-on start on"
[ "$(choice_file_identity)" = "$choice_before" ] || fail "the upgrade wrote the desk's choice to send by itself anew"
user_data | diff "$work/user-data.before" - || fail "the upgrade changed the settings or the work files"
start_program_from_shortcut 'C:\Program Files\Ruvelta'
expect_shown_server https://cambiado.ejemplo.com
probe close || fail "the program did not end on WM_CLOSE"

step "an upgraded desk: $version over $next_version is refused, unless PERMITIR_ANTERIOR=1; upgraded again"
expect_refusal NewerInstalled /i "$package_w" /qn
expect_value "$next_registration" DisplayVersion "$next_version"
run_msiexec /i "$package_w" /qn PERMITIR_ANTERIOR=1 AUTOSTART=1
expect_value "$registration" DisplayVersion "$version"
! registered "$next_registration" || fail "the newer version is still in the list of programs"
expect_value "$run_key" Ruvelta '"C:\Program Files\Ruvelta\Ruvelta.exe"'
user_data | diff "$work/user-data.before" - || fail "the downgrade changed the settings or the work files"
run_msiexec /i "$next_package_w" /qn
expect_value "$run_key" Ruvelta '"C:\Program Files\Ruvelta\Ruvelta.exe"'  # an upgrade keeps the log-on start on too

step "a desk with the NSIS installer's copy: $version installed by that installer"
install_nsis_copy() {
  new_desk
  local status=0
  wine "$nsis_installer" /S "/SERVIDOR=$company_server" /AUTOENVIO=0 || status=$?
  [ "$status" -eq 0 ] || fail "the NSIS installer ended with exit code $status"
  registered "$uninstall_key\\Ruvelta" || fail "the NSIS installer wrote no entry"
}
install_nsis_copy
put_user_data
nsis_copy_working() {
  registered "$uninstall_key\\Ruvelta" || fail "the refused take-over removed the NSIS installer's entry"
  [ "$(entries)" = 1 ] || fail "there are $(entries) entries in the list of programs"
  [ -f "$default_folder/Desinstalar.exe" ] || fail "the refused take-over removed the NSIS uninstaller"
  expect_value "$run_key" Ruvelta '"C:\Program Files\Ruvelta\Ruvelta.exe"'
  user_data | diff "$work/user-data.before" - || fail "the refused take-over changed the settings or the work files"
}

step "a desk with the NSIS installer's copy: a refused take-over (a bad address, a linked work folder) keeps it"
# That copy has no helper installed to ask first, and Wine's msiexec puts back nothing that it removed or replaced:
# nothing of that copy's may go before the package's own helper has checked everything. (Wine's undoing of the
# refused install then removes the files it put over that copy's, the program among them; Windows puts those back.)
expect_refusal HelperChecksServer /i "$package_w" /qn "SERVIDOR=$company_server/" AUTOSTART=0
nsis_copy_working
mv "$drive_c/Ruvelta" "$drive_c/Ruvelta.apartada"
ln -s "$default_folder" "$drive_c/Ruvelta"
expect_refusal HelperChecksFolders /i "$package_w" /qn AUTOSTART=0
rm "$drive_c/Ruvelta"
mv "$drive_c/Ruvelta.apartada" "$drive_c/Ruvelta"
nsis_copy_working

step "a desk with the NSIS installer's copy: the package takes it over, one copy and one entry"
printf 'programa reemplazado\r\n' >"$default_folder/Ruvelta.exe.anterior"  # as an upgrade of a running copy leaves it
run_msiexec /i "$package_w" /qn
[ ! -e "$default_folder/Ruvelta.exe.anterior" ] || fail "the NSIS copy's replaced program is still there"
! registered "$uninstall_key\\Ruvelta" || fail "the NSIS installer's entry is still there"
[ "$(entries)" = 1 ] || fail "there are $(entries) entries in the list of programs"
expect_value "$registration" InstallLocation 'C:\Program Files\Ruvelta\'
[ ! -e "$default_folder/Desinstalar.exe" ] || fail "the NSIS uninstaller is still there"
[ -f "$default_folder/setup_helper.exe" ] || fail "the package's files are not in the NSIS copy's folder"
expect_value "$run_key" Ruvelta '"C:\Program Files\Ruvelta\Ruvelta.exe"'
user_data | diff "$work/user-data.before" - || fail "the take-over changed the settings or the work files"
run_msiexec /x "$product" /qn
[ ! -e "$default_folder" ] || fail "the program folder is still there: $(ls -R "$default_folder")"
[ "$(entries)" = 0 ] || fail "an entry is left in the list of programs"
user_data | diff "$work/user-data.before" - || fail "the removal changed the settings or the work files"

step "a desk with the NSIS installer's copy: taken over with AUTOSTART=0, that copy's log-on start goes too"
install_nsis_copy
run_msiexec /i "$package_w" /qn AUTOSTART=0
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the NSIS copy's log-on start is still there"
! registered "$uninstall_key\\Ruvelta" || fail "the NSIS installer's entry is still there"
[ ! -e "$default_folder/Desinstalar.exe" ] || fail "the NSIS uninstaller is still there"
probe start 'C:\Program Files\Ruvelta\Ruvelta.exe' || fail "the program taken over does not start"
probe close || fail "the program did not end on WM_CLOSE"

echo
echo "installed, upgraded, refused what was unsafe, took over the NSIS copy and removed it; the settings and the" \
  "work files were kept"

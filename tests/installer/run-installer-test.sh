#!/usr/bin/env bash
# The installer in a Wine prefix of its own, made fresh for each run: a silent install of the company's server address
# into a folder with spaces and accents, the installed program started from its Start-menu shortcut, an upgrade to
# the next version while the program runs (silent, then interactive and clicked through) and while a user reads the
# work folders, the refusals (bad options, a work folder that links elsewhere, a program folder under a folder that
# users may change or that links elsewhere, a downgrade, a new program that cannot be moved in), a silent uninstall
# that returns when done, a new desk without a server address, and a move to another program folder, which removes
# the old copy without reaching past a link; the settings file and the work files outlive it all.
# Runs inside scripts/with-wine's environment (a display, code page 1252).
#   run-installer-test.sh INSTALLER VERSION NEXT_INSTALLER NEXT_VERSION INSTALLER_WITHOUT_HELPER PROBE HELPER WORK_FOLDER
set -euo pipefail
installer=$1 version=$2 next_installer=$3 next_version=$4 installer_without_helper=$5 probe=$6 helper=$7 work=$8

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
company_server=https://servidor.ejemplo.com

. "$(dirname "$0")/installer_test_support.sh"
installer_status() {  # command line; prints the exit code
  local status=0 began=$SECONDS
  wine "$@" >&2 || status=$?
  echo "  exit code $status after $((SECONDS - began)) s" >&2
  echo "$status"
}
run_installer() {  # command line
  local status
  status=$(installer_status "$@")
  [ "$status" -eq 0 ] || fail "the installer ended with exit code $status"
}
expect_refusal() {  # expected exit code, command line
  local expected=$1 status
  shift
  status=$(installer_status "$@")
  [ "$status" -eq "$expected" ] || fail "the installer ended with exit code $status, expected $expected"
}
# The helper stops with its exit code and names the folder that stopped it, which the installer's message words.
expect_helper_stop() {  # expected exit code, expected folder, helper arguments
  local expected=$1 named=$2 code=0 said
  shift 2
  said=$(wine "$helper" "$@" | tr -d '\r') || code=$?
  [ "$code" = "$expected" ] && [ "$said" = "$named" ] ||
    fail "the helper said '$said' with exit code $code to $*, expected '$named' and $expected"
}

step "options that are not understood are refused before anything is installed"
expect_refusal 2 "$installer" /S /AUTOSTART=si
expect_refusal 2 "$installer" /S /AUTOENVIO=si
for address in "$company_server/" servidor.ejemplo.com ftp://servidor.ejemplo.com 'https://servidor.ejemplo.com?x=1'; do
  expect_refusal 2 "$installer" /S "/SERVIDOR=$address"
done
# Addresses that pass as URLs but that the settings file's host field (70 ANSI bytes) would keep otherwise: cut,
# or with a look-alike in place of a character that the code page lacks.
for address in https://servidor-central.empresa-ejemplo.com/ruvelta/sucursal-12/kredanto/cartera-26 \
  'https://servidor.empresa.com/api？x' 'https://servidor.empresa.com/api＃' 'https://servidor.empresa.com/ruta中'; do
  expect_refusal 2 "$installer" /S "/SERVIDOR=$address"
done
nothing_installed() {
  [ ! -e "$drive_c/Pavesca" ] && [ ! -e "$drive_c/Ruvelta" ] && [ ! -e "$drive_c/Program Files/Ruvelta" ] ||
    fail "something was installed"
  ! wine reg query "$registration" >/dev/null 2>&1 || fail "the installer registered itself"
}
nothing_installed

step "a program folder under a folder that users may change, or that links elsewhere, is refused before anything"
# Wine shows a folder that everyone may write on its host as one that Everyone may change (0x1301ff).
mkdir "$drive_c/Abierta"
chmod 777 "$drive_c/Abierta"
mkdir -p "$work/destino"
ln -s "$work/destino" "$drive_c/Enlace"
for folder in 'C:\Abierta\Ruvelta' 'C:\Abierta\Programas\Ruvelta' 'C:\Enlace\Ruvelta'; do
  expect_refusal 2 cmd /c "$(winepath -w "$installer") /S /D=$folder"
done
[ -z "$(ls -A "$drive_c/Abierta")" ] && [ -z "$(ls -A "$work/destino")" ] || fail "a refused install made a folder"
expect_helper_stop 14 'C:\Abierta' check-program-folder 'C:\Abierta\Programas\Ruvelta'
expect_helper_stop 11 'C:\Enlace' check-program-folder 'C:\Enlace\Ruvelta'
nothing_installed
rm -r "$drive_c/Abierta" "$drive_c/Enlace"

step "an installer whose helper cannot start (blocked in the temporary folder) fails and changes nothing"
expect_refusal 2 "$installer_without_helper" /S
expect_refusal 2 "$installer_without_helper" /S "/SERVIDOR=$company_server"
nothing_installed

step "silent install of $version with the company's server into a folder with spaces and accents"
# /D= takes the rest of the command line as it stands, unquoted: given through cmd, as an administrator types it.
run_installer cmd /c "$(winepath -w "$installer") /S /SERVIDOR=$company_server /AUTOENVIO=0 /D=$install_folder"
auto_send_choice="$drive_c/Pavesca/envio-automatico"
[ "$(cat "$auto_send_choice")" = $'EnvioAutomatico=0\r' ] ||
  fail "/AUTOENVIO=0 did not write the desk's choice: $(cat "$auto_send_choice" 2>&1)"
choice_before=$(choice_file_identity)
[ -d "$drive_c/Program Files/Pavesca Cobranza" ] || fail "the folder on the way to the program folder was not made"
for file in Ruvelta.exe Desinstalar.exe Guia/guia.html PolicyDefinitions/ruvelta.admx \
  PolicyDefinitions/es-ES/ruvelta.adml PolicyDefinitions/en-US/ruvelta.adml; do
  [ -f "$installed/$file" ] || fail "$file is not installed"
done
expect_work_folders
[ -z "$(ls "$installed" | grep -v -e '^Ruvelta.exe$' -e '^Desinstalar.exe$' -e '^Guia$' -e '^PolicyDefinitions$')" ] ||
  fail "the program folder holds more than the program: $(ls "$installed")"
[ -f "$shortcuts/Ruvelta.lnk" ] && [ -f "$shortcuts/Guía de uso de Ruvelta.lnk" ] ||
  fail "the Start-menu shortcuts are missing: $(ls "$shortcuts" 2>&1)"
expect_value "$registration" DisplayName Ruvelta
expect_value "$registration" DisplayVersion "$version"
expect_value "$registration" Publisher Pavesca
expect_value "$registration" DisplayIcon "$install_folder\\Ruvelta.exe,0"
expect_value "$registration" UninstallString "\"$install_folder\\Desinstalar.exe\""
expect_value "$registration" QuietUninstallString "\"$install_folder\\Desinstalar.exe\" /S _?=$install_folder"
size=$(registry_value "$registration" EstimatedSize)
[ $((size)) -ge 1000 ] || fail "EstimatedSize is '$size' (KB), expected the program's size"
expect_value "$run_key" Ruvelta "\"$install_folder\\Ruvelta.exe\""
grep -qF "\"host\": \"$company_server\"" "$settings_file" ||
  fail "the settings file does not hold the server: $(cat "$settings_file")"

step "first start from the Start menu: the company's server, no key; closing it keeps the settings file"
start_program_from_shortcut "$install_folder"
expect_shown_server "$company_server"
probe close || fail "the program did not end on WM_CLOSE"
[ -s "$settings_file" ] || fail "the settings file is gone"
# The user types another address and saves it.
sed -i "s|\"host\": \"$company_server\"|\"host\": \"https://cambiado.ejemplo.com\"|" "$settings_file"
printf 'cartera pendiente\r\n' >"$drive_c/Ruvelta/out/cartera_pendiente.txt"
printf 'cartera enviada\r\n' >"$drive_c/Ruvelta/send/cartera_enviada.txt"
printf 'cartera con error\r\n' >"$drive_c/Ruvelta/err/cartera_error.txt"
printf 'recibo;\r\n' >"$drive_c/Ruvelta/in/kdrecibos.txt"
user_data >"$work/user-data.before"

step "a user made C:\\Ruvelta a link to the program folder: the upgrade stops and changes nothing there"
# Wine 8 cannot make a junction (FSCTL_SET_REPARSE_POINT is not supported, mklink /J fails, CreateSymbolicLink
# makes nothing); a symbolic link in its drive is the reparse point it shows.
mv "$drive_c/Ruvelta" "$drive_c/Ruvelta.apartada"
ln -s "$installed" "$drive_c/Ruvelta"
fingerprint "$installed" >"$work/program-folder.before"
expect_refusal 2 "$next_installer" /S
fingerprint "$installed" | diff "$work/program-folder.before" - || fail "the installer changed the program folder"
expect_value "$registration" DisplayVersion "$version"
rm "$drive_c/Ruvelta"
mv "$drive_c/Ruvelta.apartada" "$drive_c/Ruvelta"

step "an upgrade whose new program cannot be moved in (a scanner holds it) keeps the installed program"
wine "$probe" hold "$install_folder\\Ruvelta.exe.nuevo" 'C:\liberar' >"$work/hold.out" 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q holding "$work/hold.out" 2>/dev/null && break; sleep 0.1; done
grep -q holding "$work/hold.out" || fail "the file was not held: $(cat "$work/hold.out")"
program_before=$(md5sum <"$installed/Ruvelta.exe")
expect_refusal 5 "$next_installer" /S
touch "$drive_c/liberar"
wait "$holder"
[ "$(md5sum <"$installed/Ruvelta.exe")" = "$program_before" ] || fail "the installed program was changed"
expect_value "$registration" DisplayVersion "$version"
start_program_from_shortcut "$install_folder"
user_data | diff "$work/user-data.before" - || fail "the failed upgrade changed the settings or the work files"
probe close || fail "the program did not end on WM_CLOSE"

step "upgrade to $next_version while the program runs and a user reads the outbox and a placeholder, with the" \
  "log-on start turned off"
start_program_from_shortcut "$install_folder"
grep -q '^box:' "$work/probe.out" && fail "a box came up although the settings file exists"
# Others may only read what these hold.
readers=()
for held in 'C:\Ruvelta\out' 'C:\Pavesca\carpeta.ruvelta'; do
  wine "$probe" read "$held" 'C:\dejar-de-leer' >"$work/read-${#readers[@]}.out" 2>&1 &
  readers+=($!)
done
for index in "${!readers[@]}"; do
  for _ in $(seq 100); do grep -q holding "$work/read-$index.out" 2>/dev/null && break; sleep 0.1; done
  grep -q holding "$work/read-$index.out" || fail "nothing was read: $(cat "$work/read-$index.out")"
done
placeholder_before=$(stat -c %i "$drive_c/Pavesca/carpeta.ruvelta")
run_installer "$next_installer" /S /AUTOSTART=0 "/SERVIDOR=$company_server"
touch "$drive_c/dejar-de-leer"
wait "${readers[@]}"
rm "$drive_c/dejar-de-leer"
[ "$(stat -c %i "$drive_c/Pavesca/carpeta.ruvelta")" = "$placeholder_before" ] ||
  fail "the upgrade made the placeholder anew instead of keeping it"
probe running && fail "the program still runs after the upgrade"
expect_value "$registration" DisplayVersion "$next_version"
expect_value "$registration" InstallLocation "$install_folder"
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the log-on start is still there after /AUTOSTART=0"
[ "$(choice_file_identity)" = "$choice_before" ] || fail "the upgrade wrote the desk's choice to send by itself anew"
user_data | diff "$work/user-data.before" - || fail "the upgrade changed the settings or the work files"
[ ! -e "$installed/Ruvelta.exe.anterior" ] && [ ! -e "$installed/Ruvelta.exe.nuevo" ] ||
  fail "the replaced program or the one that could not be moved in was left beside the new one"

step "the upgraded program starts with the address the user changed"
start_program_from_shortcut "$install_folder"
grep -q '^box:' "$work/probe.out" && fail "a box came up: the settings were not kept"
expect_shown_server https://cambiado.ejemplo.com

step "an interactive install over the running program: it asks to close it, and says that it did not start it again"
# It is started again only through the desktop's shell, as the session's user; Wine has no shell window to hand it to.
probe click-through "$(winepath -w "$next_installer")" || fail "the interactive install did not end with exit code 0"
grep -q '^answered .*: Ruvelta está abierto en este equipo' <(tr -d '\r' <"$work/probe.out") ||
  fail "no box asked to close the running program"
grep -q '^page:.*Ruvelta se cerró para actualizarlo y no se volvió a abrir' <(tr -d '\r' <"$work/probe.out") ||
  fail "the last page does not say that Ruvelta was not started again"
probe running && fail "the program was started again, though not through the shell"
start_program_from_shortcut "$install_folder"
expect_shown_server https://cambiado.ejemplo.com

step "installing $version over $next_version silently is refused"
fingerprint "$installed" >"$work/program-folder.before"
expect_refusal 4 "$installer" /S
fingerprint "$installed" | diff "$work/program-folder.before" - || fail "the refused downgrade changed the program"
expect_value "$registration" DisplayVersion "$next_version"

step "silent uninstall in place while the program runs: it returns when done, with exit code 0"
# _?= must stand last and unquoted, as with /D=: given through cmd.
(cd "$installed" && run_installer cmd /c "Desinstalar.exe /S _?=$install_folder")
[ "$(ls "$installed")" = Desinstalar.exe ] ||
  fail "the program folder holds more than the uninstaller, which goes at the next restart: $(ls "$installed")"
probe running && fail "the program still runs after the uninstall"
[ ! -e "$shortcuts" ] || fail "the Start-menu shortcuts are still there"
wine reg query "$registration" >/dev/null 2>&1 && fail "the uninstall registration is still there"
[ -z "$(registry_value "$run_key" Ruvelta)" ] || fail "the log-on start is still there"
user_data | diff "$work/user-data.before" - || fail "the uninstall changed the settings or the work files"

pending_renames() {
  wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null |
    iconv -f CP437 -t UTF-8 | tr -d '\r'
}
pending_renames | grep -qF 'Desinstalar.exe' || fail "the uninstaller was not left for the next restart"

step "a new desk installed without a server address, before the restart: the uninstaller stays"
rm "$settings_file"
# A user's hard link to another file in the choice's place: the installer writes the choice anew, not into that file.
# (A symbolic link, which a user cannot make on Windows, Wine follows even where it is told not to.)
ln -f "$drive_c/Ruvelta/out/cartera_pendiente.txt" "$auto_send_choice"
run_installer cmd /c "$(winepath -w "$installer") /S /AUTOENVIO=1 /D=$install_folder"
[ "$(cat "$auto_send_choice")" = $'EnvioAutomatico=1\r' ] ||
  fail "/AUTOENVIO=1 did not write the desk's choice anew: $(ls -l "$auto_send_choice") $(cat "$auto_send_choice" 2>&1)"
[ "$(cat "$drive_c/Ruvelta/out/cartera_pendiente.txt")" = $'cartera pendiente\r' ] ||
  fail "the choice was written into the file that the link shared"
printf 'EnvioAutomatico=0\r\n' >"$auto_send_choice"  # the pending file stays for the buttons in what follows
pending_renames | grep -qF 'Ruvelta' && fail "a deletion at the next restart still waits: $(pending_renames)"
step "the program starts with its own server address and asks for the key"
[ ! -e "$settings_file" ] || fail "the installer wrote a settings file without an address"
start_program_from_shortcut "$install_folder"
grep -q '^box: Pavesca: Debe registrar su llave de conexion.' "$work/probe.out" || fail "no first-run message"
probe close || fail "the program did not end on WM_CLOSE"
[ -s "$settings_file" ] || fail "the program wrote no settings file into C:\\Pavesca"

step "silent uninstall as Windows' list of programs starts it: it hands over to a copy of itself and ends"
wine "$installed/Desinstalar.exe" /S
for _ in $(seq 600); do  # its last step removes the program folder
  [ -e "$installed" ] || break
  sleep 0.1
done
[ ! -e "$installed" ] || fail "the program folder is still there: $(ls "$installed")"

step "a copy moved to another folder: its old folder made a link stops the move; the old copy goes, not past a link"
run_installer cmd /c "$(winepath -w "$installer") /S /AUTOSTART=0 /D=C:\Aplicaciones\Ruvelta"
old=$drive_c/Aplicaciones/Ruvelta
[ -f "$old/Ruvelta.exe" ] || fail "the program was not installed in C:\Aplicaciones\Ruvelta"
mv "$old" "$old.apartada"
cp -r "$old.apartada" "$work/destino-enlace"
ln -s "$work/destino-enlace" "$old"
fingerprint "$work/destino-enlace" >"$work/link-target.before"
expect_refusal 2 cmd /c "$(winepath -w "$installer") /S /AUTOSTART=0 /D=C:\Program Files\Ruvelta"
expect_helper_stop 11 'C:\Aplicaciones\Ruvelta' check-program-folder 'C:\Program Files\Ruvelta' 'C:\Aplicaciones\Ruvelta'
fingerprint "$work/destino-enlace" | diff "$work/link-target.before" - || fail "files were removed where the link led"
[ ! -e "$drive_c/Program Files/Ruvelta" ] || fail "the refused move installed the program"
rm "$old"
mv "$old.apartada" "$old"
# A second name, in the guide's folder, of a user's outbox file, and a file of the desk's own beside the program.
ln -f "$drive_c/Ruvelta/out/cartera_pendiente.txt" "$old/Guia/enlace.html"
printf 'notas\r\n' >"$old/notas.txt"
run_installer cmd /c "$(winepath -w "$installer") /S /AUTOSTART=0 /D=C:\Program Files\Ruvelta"
expect_value "$registration" InstallLocation 'C:\Program Files\Ruvelta'
[ -f "$drive_c/Program Files/Ruvelta/Ruvelta.exe" ] || fail "the moved copy is not in C:\Program Files\Ruvelta"
[ "$(ls "$old")" = notas.txt ] || fail "the old folder holds more than the desk's own file: $(ls "$old")"
[ "$(cat "$drive_c/Ruvelta/out/cartera_pendiente.txt")" = $'cartera pendiente\r' ] ||
  fail "the removal of the old copy reached the outbox file"
echo "installed, upgraded, refused what was unsafe, moved and removed; the settings and the work files were kept"

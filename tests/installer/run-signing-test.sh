#!/usr/bin/env bash
# Signing with a throwaway certificate authority, a code-signing certificate and a time-stamp server made here: copies
# of the program and the installer's helper signed by the build's own signing step, an installer made from them by the
# build's own makensis command (which signs the uninstaller and then the installer), and the uninstaller that this
# installer writes in a fresh Wine prefix. Each of the four verifies, time-stamped, against that authority and not
# against another, and no longer verifies once one byte is changed. A wrong password stops the signing and makensis,
# an installer whose own signing fails is left nowhere, and no password is in anything they printed. Runs inside scripts/with-wine's environment.
#   run-signing-test.sh WORK_FOLDER PROGRAM HELPER OSSLSIGNCODE SIGNING_COMMAND MAKENSIS_COMMAND...
# SIGNING_COMMAND is a line for sh in which %1 stands for the file, as makensis runs it; MAKENSIS_COMMAND makes
# WORK_FOLDER/Ruvelta-setup.exe from WORK_FOLDER/Ruvelta.exe and WORK_FOLDER/setup_helper.exe, signed by that
# command with WORK_FOLDER/firma.pfx, whose password is in WORK_FOLDER/clave-firma.txt. In both, TIMESTAMP_PORT
# stands for the port of the time-stamp server, which is only known once it has started.
set -euo pipefail
work=$1 program=$2 helper=$3 osslsigncode=$4 signing_command=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
began=$SECONDS

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

export WINEPREFIX=$work/prefix
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"  # no menu entries on the host
wineserver -k 2>/dev/null || true  # a server left by an interrupted run
rm -rf "$work"
mkdir -p "$WINEPREFIX"
timestamp_server=
trap 'wineserver -k 2>/dev/null || true; [ -z "$timestamp_server" ] || kill "$timestamp_server"' EXIT
cd "$work"
printed=$work/printed.txt  # everything the signing steps and makensis printed

step "a throwaway certificate authority, a code-signing certificate in a PFX whose password is in a file, and a" \
  "time-stamp server"
# shellcheck source=../support/test_certificates.sh
. "$here/../support/test_certificates.sh"
test_authority autoridad
test_authority otra-autoridad
signer='Pavesca (prueba de firma)'
test_code_signing_pfx firma autoridad "/O=Pavesca/CN=$signer" clave-firma.txt
password=$(cat clave-firma.txt)
test_authority autoridad-sello
test_timestamp_certificate sello autoridad-sello '/CN=Sello de tiempo de prueba'
python3 "$here/../support/timestamp_server.py" sello.pem sello.key autoridad-sello.pem >sello-puerto.txt &
timestamp_server=$!
for _ in $(seq 100); do [ -s sello-puerto.txt ] && break; sleep 0.05; done
port=$(cat sello-puerto.txt)
[ -n "$port" ] || fail "the time-stamp server did not start"
signing_command=${signing_command//TIMESTAMP_PORT/$port}
make_installer=("${@//TIMESTAMP_PORT/$port}")
sign() { sh -c "${signing_command//%1/$work/$1}" >>"$printed" 2>&1; }

cp "$program" Ruvelta.exe
cp "$helper" setup_helper.exe
step "with a wrong password, the signing step fails and leaves the program as it was, and makensis stops"
wrong_password=equivocada-$(openssl rand -hex 8)
echo "$wrong_password" >clave-firma.txt
! sign Ruvelta.exe || fail "Ruvelta.exe was signed with a wrong password"
cmp -s "$program" Ruvelta.exe || fail "a failed signing changed Ruvelta.exe"
! "${make_installer[@]}" >refused.txt 2>&1 || fail "makensis made an installer that it could not sign"
cat refused.txt >>"$printed"
# makensis leaves the uninstaller that it could not sign in /tmp.
unsigned_uninstaller=$(sed -n 's|^ *Could not sign \(/tmp/makensis[A-Za-z0-9]*\) .*|\1|p' refused.txt)
[ -n "$unsigned_uninstaller" ] || fail "makensis did not stop at signing the uninstaller: $(cat refused.txt)"
rm -f "$unsigned_uninstaller"
echo "$password" >clave-firma.txt

step "the program and the helper, signed by the build's signing step"
for file in Ruvelta.exe setup_helper.exe; do
  sign "$file" || fail "$file was not signed: $(cat "$printed")"
done

step "when the installer's own signing fails, after the uninstaller's, the build fails and leaves no installer"
# A folder where the signed copy of the installer would be written; the uninstaller is signed elsewhere, in /tmp.
mkdir -p Ruvelta-setup.exe.partial.signing/en-el-camino
echo 'de una compilación anterior' >Ruvelta-setup.exe
! "${make_installer[@]}" >refused.txt 2>&1 || fail "the build succeeded though the installer could not be signed"
cat refused.txt >>"$printed"
grep -q '^ *Could not sign /tmp/makensis' refused.txt && fail "the uninstaller's signing failed: $(cat refused.txt)"
grep -qF "$work/Ruvelta-setup.exe.partial" refused.txt ||
  fail "makensis did not stop at signing the installer: $(cat refused.txt)"
for left in Ruvelta-setup.exe Ruvelta-setup.exe.partial; do
  [ ! -e "$left" ] || fail "a failed build left $left"
done
rm -r Ruvelta-setup.exe.partial.signing

step "the installer, made by the build's makensis command, which signs the uninstaller and the installer"
"${make_installer[@]}" >>"$printed" 2>&1 || fail "makensis failed: $(cat "$printed")"
[ -f Ruvelta-setup.exe ] || fail "makensis made no Ruvelta-setup.exe"

step "the uninstaller, as the signed installer writes it"
wineserver -p
wine wineboot >/dev/null 2>&1
status=0
wine Ruvelta-setup.exe /S /AUTOSTART=0 '/D=C:\Firmado' || status=$?
[ "$status" -eq 0 ] || fail "the installer ended with exit code $status"
uninstaller="$WINEPREFIX/drive_c/Firmado/Desinstalar.exe"
[ -f "$uninstaller" ] || fail "the installer wrote no uninstaller"
cp "$uninstaller" Desinstalar.exe

verifies() {  # authority file
  "$osslsigncode" verify -CAfile "$1.pem" -TSA-CAfile autoridad-sello.pem -in "$2" >"$2.$1.txt" 2>&1
}
step "each file is signed by the test's certificate, time-stamped, and verifies against its authority and no other"
for file in Ruvelta.exe setup_helper.exe Desinstalar.exe Ruvelta-setup.exe; do
  verifies autoridad "$file" || fail "$file does not verify: $(cat "$file.autoridad.txt")"
  grep -qF "CN=$signer" "$file.autoridad.txt" || fail "$file is not signed by $signer: $(cat "$file.autoridad.txt")"
  grep -qx 'Timestamp Server Signature verification: ok' "$file.autoridad.txt" ||
    fail "$file carries no time stamp that verifies: $(cat "$file.autoridad.txt")"
  ! verifies otra-autoridad "$file" || fail "$file verifies against an authority that did not issue its certificate"
  echo "  $file: signed by $signer, time-stamped, verified"
done

step "with one byte changed, none of them verifies: its contents no longer match the signature"
for file in Ruvelta.exe setup_helper.exe Desinstalar.exe Ruvelta-setup.exe; do
  changed=cambiado-$file
  cp "$file" "$changed"
  # A byte halfway through: in the signed contents, well before the signature that ends the file.
  offset=$(($(stat -c %s "$file") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
  printf '%b' "\\0$(printf '%03o' $((byte ^ 1)))" | dd of="$changed" bs=1 seek="$offset" conv=notrunc status=none
  ! cmp -s "$file" "$changed" || fail "$changed was not changed"
  ! verifies autoridad "$changed" || fail "$file with byte $offset changed still verifies"
  grep -q MISMATCH "$changed.autoridad.txt" ||
    fail "$changed was refused, but not for its contents: $(cat "$changed.autoridad.txt")"
  echo "  $file with byte $offset changed: refused"
done

step "neither password is in anything that the signing or makensis printed"
! grep -qF -e "$password" -e "$wrong_password" "$printed" || fail "a password was printed: $(cat "$printed")"

echo
echo "signing test passed in $((SECONDS - began)) s"

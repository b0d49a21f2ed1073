#!/usr/bin/env bash
# The Windows Installer package signed by the build's own signing step, with a throwaway certificate authority and a
# code-signing certificate made here: it verifies against that authority and not another, it carries the hash of its
# tables' layout as well (MsiDigitalSignatureEx), and it no longer verifies once one byte or one table is changed.
#   run-msi-signing-test.sh WORK_FOLDER PACKAGE OSSLSIGNCODE MSIBUILD MSIINFO SIGNING_COMMAND
# SIGNING_COMMAND is a line for sh in which %1 stands for the file; it signs with WORK_FOLDER/firma.pfx, whose
# password is in WORK_FOLDER/clave-firma.txt.
set -euo pipefail
work=$1 package=$2 osslsigncode=$3 msibuild=$4 msiinfo=$5 signing_command=$6
here=$(cd "$(dirname "$0")" && pwd)
step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

step "a throwaway certificate authority and a code-signing certificate in a PFX whose password is in a file"
# shellcheck source=../support/test_certificates.sh
. "$here/../support/test_certificates.sh"
test_authority autoridad
test_authority otra-autoridad
signer='Pavesca (prueba de firma)'
test_code_signing_pfx firma autoridad "/O=Pavesca/CN=$signer" clave-firma.txt

step "the package, signed by the build's signing step"
cp "$package" Ruvelta.msi
sh -c "${signing_command//%1/$work/Ruvelta.msi}" >signing.txt 2>&1 || fail "the package was not signed: $(cat signing.txt)"
verifies() { "$osslsigncode" verify -CAfile "$1.pem" -in "$2" >"$2.$1.txt" 2>&1; }
verifies autoridad Ruvelta.msi || fail "the signed package does not verify: $(cat Ruvelta.msi.autoridad.txt)"
grep -qF "CN=$signer" Ruvelta.msi.autoridad.txt || fail "the package is not signed by $signer"
! verifies otra-autoridad Ruvelta.msi || fail "the package verifies against an authority that did not issue its certificate"
"$msiinfo" streams Ruvelta.msi | grep -q 'MsiDigitalSignatureEx$' || fail "the package carries no MsiDigitalSignatureEx"
echo "  signed by $signer, with the hash of its tables' layout, verified"

step "with one byte changed, or one table, the package no longer verifies"
cp Ruvelta.msi cambiado-byte.msi
# A byte halfway through, in the cabinet that holds the program.
offset=$(($(stat -c %s Ruvelta.msi) / 2))
byte=$(od -An -tu1 -j "$offset" -N1 Ruvelta.msi | tr -d ' ')
printf '%b' "\\0$(printf '%03o' $((byte ^ 1)))" | dd of=cambiado-byte.msi bs=1 seek="$offset" conv=notrunc status=none
! cmp -s Ruvelta.msi cambiado-byte.msi || fail "the copy was not changed"
cp Ruvelta.msi cambiado-tabla.msi
"$msibuild" cambiado-tabla.msi -q "UPDATE \`Property\` SET \`Value\` = 'https://otro.ejemplo.com' WHERE \`Property\` = 'ARPURLINFOABOUT'"
for changed in cambiado-byte.msi cambiado-tabla.msi; do
  ! verifies autoridad "$changed" || fail "$changed still verifies"
  grep -q MISMATCH "$changed.autoridad.txt" || fail "$changed was refused, but not for its contents: $(cat "$changed.autoridad.txt")"
  echo "  $changed: refused"
done

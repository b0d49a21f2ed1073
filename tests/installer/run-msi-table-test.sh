#!/usr/bin/env bash
# The table check (check_msi_tables.py) on the packages the build made, then on copies of them with one fault each:
# each copy must fail, naming its fault.
#   run-msi-table-test.sh MSIINFO MSIBUILD PACKAGE NEXT_PACKAGE WORK_FOLDER
set -euo pipefail
msiinfo=$1 msibuild=$2 package=$3 next_package=$4 work=$5
check=$(dirname "$0")/check_msi_tables.py
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"

echo "== the built package and the next version"
python3 "$check" "$msiinfo" "$package" "$next_package" || fail "the built packages break a rule"

# which package is changed | the change (statements separated by ;;) | what the check must say
faults=(
  "this|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 4001 WHERE \`Action\` = 'RemoveExistingProducts'|RemoveExistingProducts (4001) is neither before InstallInitialize (1500) nor right after it"
  "this|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1390 WHERE \`Action\` = 'RemoveExistingProducts'|RemoveExistingProducts (1390) comes before InstallValidate"
  "this|DELETE FROM \`InstallExecuteSequence\` WHERE \`Action\` = 'RemoveExistingProducts'|RemoveExistingProducts is not in InstallExecuteSequence"
  "this|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 6700 WHERE \`Action\` = 'HelperPreparesWorkFolders'|HelperPreparesWorkFolders (6700) comes after InstallFinalize"
  "this|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1300 WHERE \`Action\` = 'HelperProtectsProgramFolder'|the deferred action HelperProtectsProgramFolder (1300) is not between InstallInitialize"
  "this|UPDATE \`CustomAction\` SET \`Type\` = 1042 WHERE \`Action\` = 'HelperPreparesWorkFolders'|HelperPreparesWorkFolders (type 1042) runs as the user"
  "this|UPDATE \`CustomAction\` SET \`Type\` = 3074, \`Source\` = 'ruvelta.ico' WHERE \`Action\` = 'HelperChecksFolders'|HelperChecksFolders (type 3074) does not run a file that the package installs"
  "this|UPDATE \`CustomAction\` SET \`Type\` = 2, \`Source\` = 'ruvelta.ico' WHERE \`Action\` = 'InstalledHelperChecksFolders'|InstalledHelperChecksFolders (type 2) runs a program unpacked from the Binary table"
  "this|UPDATE \`Property\` SET \`Value\` = 'AUTOSTART;AUTOENVIO;PERMITIR_ANTERIOR;OLDER_RUVELTA;NEWER_RUVELTA' WHERE \`Property\` = 'SecureCustomProperties'|SERVIDOR is not in SecureCustomProperties"
  "this|UPDATE \`Property\` SET \`Value\` = 'SERVIDOR;AUTOSTART;AUTOENVIO;PERMITIR_ANTERIOR;OLDER_RUVELTA' WHERE \`Property\` = 'SecureCustomProperties'|NEWER_RUVELTA is not in SecureCustomProperties"
  "this|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 4005 WHERE \`Action\` = 'HelperRetiresNsisCopy'|the NSIS copy is retired by HelperRetiresNsisCopy (4005) before HelperChecksServer (4010)"
  "this|INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) VALUES ('NsisUninstaller', 'Program', 'Desinstalar.exe', 'INSTALLDIR', 1)|RemoveFile NsisUninstaller removes Desinstalar.exe"
  "this|CREATE TABLE \`RemoveRegistry\` (\`RemoveRegistry\` CHAR(72) NOT NULL, \`Root\` SHORT NOT NULL, \`Key\` CHAR(255) NOT NULL LOCALIZABLE, \`Name\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`RemoveRegistry\`);;INSERT INTO \`RemoveRegistry\` (\`RemoveRegistry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('NsisEntry', 2, 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruvelta', '-', 'Program')|RemoveRegistry NsisEntry removes the NSIS copy's"
  "next|UPDATE \`Component\` SET \`ComponentId\` = '{00000000-0000-0000-0000-000000000001}' WHERE \`Component\` = 'SetupHelper'|the component SetupHelper has the code"
  "next|UPDATE \`Property\` SET \`Value\` = '{00000000-0000-0000-0000-000000000002}' WHERE \`Property\` = 'UpgradeCode'|the upgrade code changed"
)
for case in "${faults[@]}"; do
  IFS='|' read -r which change expected <<<"$case"
  echo "== $expected"
  cp "$package" "$work/this.msi"
  cp "$next_package" "$work/next.msi"
  while IFS= read -r statement; do
    "$msibuild" "$work/$which.msi" -q "$statement" || fail "msibuild could not make the fault: $statement"
  done <<<"${change//;;/$'\n'}"
  status=0
  python3 "$check" "$msiinfo" "$work/this.msi" "$work/next.msi" >"$work/said.txt" || status=$?
  sed 's/^/  /' "$work/said.txt"
  [ "$status" -eq 1 ] || fail "the check passed a package with the fault: $change"
  grep -qF "$expected" "$work/said.txt" || fail "the check did not name the fault: $expected"
done
echo "the built packages keep the rules, and each fault was found"

#!/usr/bin/env python3
"""Holds a Windows Installer package's tables to the rules that Windows enforces and Wine does not.

    check_msi_tables.py MSIINFO PACKAGE [NEXT_PACKAGE]

PACKAGE's InstallExecuteSequence: RemoveExistingProducts after InstallValidate and before InstallInitialize or right
after it; every deferred custom action between InstallInitialize and InstallFinalize, not impersonated, and running a
file that the package installs; no program unpacked from the Binary table; nothing after InstallFinalize. Its public properties and the upgrade's found-product
properties are secure. A copy that the NSIS installer put in is retired (its uninstaller, leftovers, entry and log-on
start) by the helper only after every other deferred action, the checks among them, and by no RemoveFile or
RemoveRegistry row, which would run before them. NEXT_PACKAGE, the next version, has the same upgrade code, another product code and the same
code for every component. Prints each broken rule and ends with 1 when there is one.
"""
import subprocess
import sys

IN_SCRIPT = 0x400  # msidbCustomActionTypeInScript: deferred, rollback or commit
NO_IMPERSONATE = 0x800
EXE_OF_INSTALLED_FILE = 18  # the base type: an exe that the File table installs
EXE_FROM_BINARY_TABLE = 2  # unpacked into a temporary folder before it runs
BASE_TYPE = 0x3F
PUBLIC_PROPERTIES = ("SERVIDOR", "AUTOSTART", "AUTOENVIO", "PERMITIR_ANTERIOR")
RETIRE_NSIS_COPY = "retire-nsis-copy"  # the helper's verb; the names to remove follow the folder and the log-on start
NSIS_KEYS = {("software\\microsoft\\windows\\currentversion\\uninstall\\ruvelta", None),
             ("software\\microsoft\\windows\\currentversion\\run", "ruvelta")}


def table(msiinfo, package, name):
    """The rows of a table as dicts; an absent table has none."""
    run = subprocess.run([msiinfo, "export", package, name], capture_output=True, text=True)
    if run.returncode != 0:
        return []
    lines = run.stdout.split("\r\n") if "\r\n" in run.stdout else run.stdout.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def sequence_faults(msiinfo, package):
    steps = {row["Action"]: int(row["Sequence"]) for row in table(msiinfo, package, "InstallExecuteSequence")}
    actions = {row["Action"]: int(row["Type"]) for row in table(msiinfo, package, "CustomAction")}
    sources = {row["Action"]: row["Source"] for row in table(msiinfo, package, "CustomAction")}
    files = {row["File"] for row in table(msiinfo, package, "File")}
    faults = []
    for needed in ("InstallValidate", "InstallInitialize", "InstallFinalize"):
        if needed not in steps:
            return [f"{needed} is not in InstallExecuteSequence"]
    validate, initialize, finalize = steps["InstallValidate"], steps["InstallInitialize"], steps["InstallFinalize"]
    if "RemoveExistingProducts" not in steps:
        faults.append("RemoveExistingProducts is not in InstallExecuteSequence: an upgrade would leave two copies")
    else:
        removal = steps["RemoveExistingProducts"]
        between = sorted(a for a, s in steps.items() if initialize < s < removal)
        if removal <= validate:
            faults.append(f"RemoveExistingProducts ({removal}) comes before InstallValidate ({validate})")
        elif removal > initialize and between:
            faults.append(f"RemoveExistingProducts ({removal}) is neither before InstallInitialize ({initialize}) nor "
                          f"right after it: {', '.join(between)} come between")
    for action, step in sorted(steps.items(), key=lambda item: item[1]):
        if step > finalize:
            faults.append(f"{action} ({step}) comes after InstallFinalize ({finalize}), where it runs on no script")
        kind = actions.get(action)
        if kind is None:
            continue
        if kind & BASE_TYPE == EXE_FROM_BINARY_TABLE:
            faults.append(f"{action} (type {kind}) runs a program unpacked from the Binary table into a temporary "
                          "folder")
        if not kind & IN_SCRIPT:
            continue
        if not initialize < step < finalize:
            faults.append(f"the deferred action {action} ({step}) is not between InstallInitialize ({initialize}) "
                          f"and InstallFinalize ({finalize})")
        if not kind & NO_IMPERSONATE:
            faults.append(f"the deferred action {action} (type {kind}) runs as the user, not elevated")
        if kind & BASE_TYPE != EXE_OF_INSTALLED_FILE or sources[action] not in files:
            faults.append(f"the deferred action {action} (type {kind}) does not run a file that the package installs "
                          "in the program folder")
    return faults


def takeover_faults(msiinfo, package):
    steps = {row["Action"]: int(row["Sequence"]) for row in table(msiinfo, package, "InstallExecuteSequence")}
    actions = table(msiinfo, package, "CustomAction")
    retiring = [row for row in actions if row["Target"].startswith(RETIRE_NSIS_COPY + " ")]
    if not retiring:
        return [f"no action retires the NSIS installer's copy ({RETIRE_NSIS_COPY})"]
    faults = []
    deferred = {row["Action"] for row in actions if int(row["Type"]) & IN_SCRIPT} & steps.keys()
    retired_names = set()
    for row in retiring:
        retire = steps.get(row["Action"], 0)
        for action in sorted(deferred - {row["Action"]}, key=steps.get):
            if steps[action] >= retire:
                faults.append(f"the NSIS copy is retired by {row['Action']} ({retire}) before {action} "
                              f"({steps[action]}) has run: a refusal there would leave that copy without it")
        retired_names.update(name.lower() for name in row["Target"].split()[3:])
    for row in table(msiinfo, package, "RemoveFile"):
        if row["FileName"].lower() in retired_names:
            faults.append(f"RemoveFile {row['FileKey']} removes {row['FileName']} in RemoveFiles, before the checks")
    for row in table(msiinfo, package, "RemoveRegistry"):
        name = None if row["Name"] in ("", "-") else row["Name"].lower()
        if (row["Key"].lower(), name) in NSIS_KEYS or (row["Key"].lower(), None) in NSIS_KEYS:
            faults.append(f"RemoveRegistry {row['RemoveRegistry']} removes the NSIS copy's {row['Key']} "
                          "in RemoveRegistryValues, before the checks")
    return faults


def property_faults(msiinfo, package):
    properties = {row["Property"]: row["Value"] for row in table(msiinfo, package, "Property")}
    secure = set(properties.get("SecureCustomProperties", "").split(";"))
    found = [row["ActionProperty"] for row in table(msiinfo, package, "Upgrade")]
    if not found:
        return ["the Upgrade table is empty: no earlier version would be found"]
    return [f"{name} is not in SecureCustomProperties: it would not reach the elevated part of the install"
            for name in (*PUBLIC_PROPERTIES, *found) if name not in secure]


def version_faults(msiinfo, package, next_package):
    faults = []
    this, following = ({row["Property"]: row["Value"] for row in table(msiinfo, p, "Property")}
                       for p in (package, next_package))
    if this.get("UpgradeCode") != following.get("UpgradeCode"):
        faults.append(f"the upgrade code changed: {this.get('UpgradeCode')} then {following.get('UpgradeCode')}")
    if this.get("ProductCode") == following.get("ProductCode"):
        faults.append("the next version has the same product code: it would not be a major upgrade")
    codes, next_codes = ({row["Component"]: row["ComponentId"] for row in table(msiinfo, p, "Component")}
                         for p in (package, next_package))
    for component in sorted(codes.keys() | next_codes.keys()):
        if codes.get(component) != next_codes.get(component):
            faults.append(f"the component {component} has the code {codes.get(component)}, then "
                          f"{next_codes.get(component)} in the next version")
    return faults


def main(msiinfo, package, next_package=None):
    faults = sequence_faults(msiinfo, package) + takeover_faults(msiinfo, package) + property_faults(msiinfo, package)
    if next_package:
        faults += version_faults(msiinfo, package, next_package)
    for fault in faults:
        print(f"{package}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))

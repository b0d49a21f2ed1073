#!/usr/bin/env python3
"""The administrative templates against the policies the program reads.

check_policy_templates.py <policy table tool> <templates folder>

The templates must be well-formed XML; every policy the ADMX defines must be one the program reads, under its key,
with its registry type and bounds, and every policy the program reads must be in it; each language's ADML must hold
every string and presentation the ADMX names, with defaults within the bounds.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
KEY = r"SOFTWARE\Policies\Ruvelta"
LANGUAGES = ("es-ES", "en-US")

failures = []


def fail(message):
    failures.append(message)


def program_policies(tool):
    table = {}
    for line in subprocess.run([tool], check=True, capture_output=True, text=True).stdout.splitlines():
        name, kind, *bounds = line.split()
        table[name] = (kind, *map(int, bounds))
    return table


def template_policies(admx):
    """{name: (type, min, max)} as the ADMX writes each policy in the registry, and the names it refers to."""
    found = {}
    strings, presentations = set(), {}
    for element in admx.iter():
        for value in element.attrib.values():
            strings.update(re.findall(r"\$\(string\.([^)]+)\)", value))
    for policy in admx.findall("p:policies/p:policy", NS):
        name = policy.get("name")
        if policy.get("key") != KEY:
            fail(f"{name}: key {policy.get('key')!r}, not {KEY!r}")
        if policy.get("class") != "Both":
            fail(f"{name}: class {policy.get('class')!r}: an administrator sets it for computers and users alike")
        presentation = re.fullmatch(r"\$\(presentation\.([^)]+)\)", policy.get("presentation", ""))
        elements = policy.findall("p:elements/*", NS)
        if presentation:
            presentations[presentation.group(1)] = {e.get("id"): e for e in elements}
        if policy.get("valueName"):
            numbers = [int(d.get("value")) for d in policy.findall("p:enabledValue/p:decimal", NS)
                       + policy.findall("p:disabledValue/p:decimal", NS)]
            found[name] = (policy.get("valueName"), "REG_DWORD", min(numbers), max(numbers))
        for element in elements:
            tag = element.tag.split("}")[1]
            if tag == "text":
                found[name] = (element.get("valueName"), "REG_SZ")
            elif tag == "decimal":
                found[name] = (element.get("valueName"), "REG_DWORD", int(element.get("minValue", 0)),
                               int(element.get("maxValue", 9999)))
            else:
                fail(f"{name}: element {tag} that the program does not read")
    return found, strings, presentations


def check_language(path, strings, presentations, bounds):
    adml = ET.parse(path).getroot()
    defined = {s.get("id") for s in adml.findall("p:resources/p:stringTable/p:string", NS)}
    for missing in sorted(strings - defined):
        fail(f"{path}: no string {missing}")
    for unused in sorted(defined - strings):
        fail(f"{path}: string {unused} that the ADMX never names")
    shown = {p.get("id"): p for p in adml.findall("p:resources/p:presentationTable/p:presentation", NS)}
    for presentation, elements in presentations.items():
        if presentation not in shown:
            fail(f"{path}: no presentation {presentation}")
            continue
        boxes = {box.get("refId"): box for box in shown[presentation]}
        if set(boxes) != set(elements):
            fail(f"{path}: presentation {presentation} shows {sorted(boxes)}, the policy has {sorted(elements)}")
        for ref, box in boxes.items():
            default = box.get("defaultValue")
            if default is not None and ref in bounds and not bounds[ref][0] <= int(default) <= bounds[ref][1]:
                fail(f"{path}: {ref} defaults to {default}, outside {bounds[ref]}")


def main():
    tool, folder = sys.argv[1], Path(sys.argv[2])
    try:
        admx = ET.parse(folder / "ruvelta.admx").getroot()
    except ET.ParseError as error:
        sys.exit(f"ruvelta.admx is not well-formed XML: {error}")
    table = program_policies(tool)
    found, strings, presentations = template_policies(admx)
    for name, (value_name, *written) in found.items():
        if value_name != name:
            fail(f"{name}: writes the value {value_name!r}")
        if name not in table:
            fail(f"{name}: in the templates, but the program does not read it")
        elif tuple(written) != table[name]:
            fail(f"{name}: the templates write {tuple(written)}, the program reads {table[name]}")
    for name in sorted(set(table) - set(found)):
        fail(f"{name}: the program reads it, the templates lack it")
    bounds = {name: tuple(written[2:]) for name, written in found.items() if len(written) == 4}
    for language in LANGUAGES:
        path = folder / language / "ruvelta.adml"
        try:
            check_language(path, strings, presentations, bounds)
        except (ET.ParseError, FileNotFoundError) as error:
            fail(f"{path}: {error}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if not failures:
        print(f"{len(table)} policies, in ruvelta.admx and in {', '.join(LANGUAGES)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

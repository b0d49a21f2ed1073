#!/usr/bin/env python3
"""Compares what the reference server stored with what the end-to-end test sent, and says what differs.

usage: check_server.py SERVER DATABASE COMPANY EXPECTED_JSON RECEIPTS_FILE
"""
import json
import subprocess
import sys

MISSING = "(not stored)"


def admin(server, database, *arguments):
    done = subprocess.run([server, *arguments, "--db", database], capture_output=True, encoding="utf-8")
    if done.returncode != 0:
        sys.exit(f"ruvelta-server {' '.join(arguments)} failed: {done.stderr.strip()}")
    return json.loads(done.stdout)


def compare_rows(kind, expected, stored, problems):
    if len(stored) != len(expected):
        problems.append(f"{kind}: {len(stored)} stored, {len(expected)} expected")
    for index, (want, have) in enumerate(zip(expected, stored)):
        for name in list(want) + [name for name in have if name not in want]:
            if want.get(name, MISSING) != have.get(name, MISSING):
                problems.append(f"{kind} {index}, {name}: stored {have.get(name, MISSING)!r},"
                                f" expected {want.get(name, MISSING)!r}")


def compare_receipts(seeded, stored, problems):
    texts = [receipt["text"] for receipt in stored]
    if texts != seeded:
        problems.append(f"receipts: stored {texts!r}, seeded {seeded!r}")
    for receipt in stored:
        if receipt["handed_over_at"] is None:
            problems.append(f"receipt {receipt['text']!r} was never handed over")


def main():
    server, database, company, expected_file, receipts_file = sys.argv[1:]
    try:
        with open(expected_file, encoding="utf-8") as file:
            expected = json.load(file)
    except (OSError, ValueError) as failure:
        sys.exit(f"no expectations from the Windows test ({failure})")
    with open(receipts_file, encoding="utf-8") as file:
        seeded = [line.rstrip("\r\n") for line in file if line.strip()]

    problems = []
    portfolio = [row["fields"] for row in admin(server, database, "portfolio", company)]
    compare_rows("portfolio row", expected["portfolio"], portfolio, problems)
    designs = [{"nombre": design["nombre"], "Texto": design["Texto"]}
               for design in admin(server, database, "designs", company)]
    compare_rows("design", expected["designs"], designs, problems)
    compare_receipts(seeded, admin(server, database, "receipts", company), problems)

    if problems:
        print("The server's database differs from what the program was given to send:")
        for problem in problems:
            print("  " + problem)
        return 1
    print(f"The server holds what the program sent: {len(portfolio)} portfolio rows, {len(designs)} designs;"
          f" {len(seeded)} receipts handed over.")
    return 0


if __name__ == "__main__":
    sys.exit(main())

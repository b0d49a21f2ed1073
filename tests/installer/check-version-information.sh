#!/usr/bin/env bash
# The version information of the program and of its installer, as Windows shows it in a file's properties (read back
# by windres): both name the product, the company, its copyright and the project's version alike.
#   check-version-information.sh WINDRES PRODUCT COMPANY COPYRIGHT_YEAR VERSION FILE...
set -euo pipefail
windres=$1 product=$2 company=$3 year=$4 version=$5
shift 5
status=0
for file in "$@"; do
  # One KEY=VALUE line per string; windres writes a character beyond ASCII as an octal escape, © as \251.
  info=$("$windres" -i "$file" -O rc | sed -n 's/^ *VALUE "\([A-Za-z]*\)", L\{0,1\}"\(.*\)"$/\1=\2/p')
  for expected in "ProductName=$product" "CompanyName=$company" "LegalCopyright=\\251 $year $company" \
    "ProductVersion=$version.0" "FileVersion=$version.0"; do
    if ! grep -qxF -- "$expected" <<<"$info"; then
      echo "FAILED: $(basename "$file") has $(grep "^${expected%%=*}=" <<<"$info" || echo none), expected $expected" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "each names $product $version.0 by $company, © $year"
exit "$status"

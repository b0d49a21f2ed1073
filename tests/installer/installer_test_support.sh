# What the installer tests share: their steps and failures, the registry, the probe that starts the installed program
# and reads its window, and the fingerprints of what must outlive an install. Sourced after $work, $probe and
# $drive_c are set (the functions read them when called); each runs inside scripts/with-wine's environment.
# shellcheck shell=bash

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
start_program_from_shortcut() {  # program folder as Windows names it
  probe start "$shortcut" || fail "the installed program did not show its window"
  grep -qxF "shortcut target: $1\\Ruvelta.exe" <(tr -d '\r' <"$work/probe.out") ||
    fail "the shortcut does not point at the installed program"
}
# The server address that the running program's connection page shows.
expect_shown_server() {
  probe edit-texts || fail "the program's window is gone"
  grep -qxF "edit: $1" <(tr -d '\r' <"$work/probe.out") || fail "the program does not show the server $1"
}
# Every folder the program works in, each with the placeholder that keeps a user from making it a junction.
expect_work_folders() {
  local folder
  for folder in Pavesca Ruvelta Ruvelta/out Ruvelta/send Ruvelta/err Ruvelta/in Ruvelta/in/respaldo Ruvelta/registro; do
    [ -d "$drive_c/$folder" ] || fail "C:\\$folder was not made"
    [ -f "$drive_c/$folder/carpeta.ruvelta" ] || fail "C:\\$folder holds no placeholder"
  done
}
# The whole of a folder, as fingerprints of its files and the names of its folders.
fingerprint() { (cd "$1" && find . -type d | sort && find . -type f -print0 | sort -z | xargs -0 md5sum); }
# The user's data, as fingerprints: the settings file and every file in the work folders.
# The logs folder is the running program's own: its day file and the record of its run change as it runs.
user_data() { (cd "$drive_c" && find Pavesca Ruvelta -path Ruvelta/registro -prune -o -type f -print0 | sort -z | xargs -0 md5sum); }
# The desk's choice file as it is, not only what it says: an upgrade without the option leaves it untouched.
choice_file_identity() { stat -c '%i %Y %s' "$auto_send_choice"; }

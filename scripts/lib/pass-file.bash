# Sourced by scripts/sign and scripts/release: reads the PIN or passphrase named by --pass-file, and
# checks that a secret's file is its owner's alone. A PIN or passphrase is never taken from the
# command line, which every user of the machine can see; it is kept in a shell variable and handed
# on through pipes only.

# Calls the sourcing script's `fail` when users other than the owner of FILE may read it; WHAT
# names the file in the message ("signing key").
require_owner_only() {
  local what=$1 file=$2 mode
  mode=$(stat -L -c %a -- "$file") || fail "can't read the mode of the $what $file"
  if (( (8#$mode & 8#044) != 0 )); then
    fail "the $what $file can be read by other users (mode $(printf '%04o' "$((8#$mode))")); make it readable by its owner alone (chmod 600 $file)"
  fi
}

# Sets `secret` to the first line of FILE, or of standard input when FILE is "-"; calls the
# sourcing script's `fail` when there is none, or when others may read FILE.
read_pass_file() {
  local file=$1
  secret=
  if [ "$file" = - ]; then
    IFS= read -r secret || [ -n "$secret" ] || fail "no PIN or passphrase on standard input"
  else
    [ -f "$file" ] && [ -r "$file" ] || fail "can't read the PIN or passphrase file $file"
    require_owner_only "PIN or passphrase file" "$file"
    IFS= read -r secret <"$file" || [ -n "$secret" ] || fail "the PIN or passphrase file $file is empty"
  fi
  secret=${secret%$'\r'}  # a file written on Windows
}

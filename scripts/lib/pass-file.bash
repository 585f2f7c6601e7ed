# Sourced by scripts/sign and scripts/release: reads the PIN or passphrase named by --pass-file.
# A PIN or passphrase is never taken from the command line, which every user of the machine can
# see; it is kept in a shell variable and handed on through pipes only.

# Sets `secret` to the first line of FILE, or of standard input when FILE is "-"; calls the
# sourcing script's `fail` when there is none.
read_pass_file() {
  local file=$1
  secret=
  if [ "$file" = - ]; then
    IFS= read -r secret || [ -n "$secret" ] || fail "no PIN or passphrase on standard input"
  else
    [ -f "$file" ] && [ -r "$file" ] || fail "can't read the PIN or passphrase file $file"
    IFS= read -r secret <"$file" || [ -n "$secret" ] || fail "the PIN or passphrase file $file is empty"
  fi
  secret=${secret%$'\r'}  # a file written on Windows
}

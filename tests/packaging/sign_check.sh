#!/usr/bin/env bash
# scripts/sign.sh with a throwaway certificate made for this run: each of
# the four programs and the MSI package carries a signature that verifies
# against that certificate and whose digest matches the file; a file changed
# after signing no longer verifies.
#
# usage: sign_check.sh WINDOWS_BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
for tool in osslsigncode openssl wixl; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
programs=("$build"/tray/Velmora.exe "$build"/supervisor/Zelvo.exe "$build"/hiddriver/ZelvoHID.exe
  "$build"/comdriver/ZelvoCom.exe)
for program in "${programs[@]}"; do [ -f "$program" ] || skip "$program was not built (run the windows preset first)"; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A self-signed code-signing certificate, PKCS#12 with a password, as a
# user would bring one.
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Whiteboard test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null ||
  fail "openssl could not make a certificate"
echo "throwaway password" >"$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout "file:$work/password" \
  -out "$work/signer.p12" || fail "openssl could not make the PKCS#12 file"

cp "${programs[@]}" "$work/"
"$root/packaging/build-msi.sh" "$build" "$work/suite.msi" || fail "the MSI package did not build"
files=("$work"/{Velmora,Zelvo,ZelvoHID,ZelvoCom}.exe "$work/suite.msi")
"$root/scripts/sign.sh" --pkcs12 "$work/signer.p12" --password-file "$work/password" "${files[@]}" ||
  fail "sign.sh failed"

# verify FILE: osslsigncode's verdict against the throwaway certificate; it
# fails when the digest it calculates differs from the signed one.
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
for file in "${files[@]}"; do
  name=$(basename "$file")
  verify "$file" || { cat "$work/verify.log"; fail "$name: the signature does not verify"; }
  grep -q "Signature verification: ok" "$work/verify.log" && grep -q "Subject: /CN=Whiteboard test signer" "$work/verify.log" ||
    { cat "$work/verify.log"; fail "$name: not signed by the throwaway certificate"; }
  calculated=$(sed -n 's/^Calculated message digest *: *//p' "$work/verify.log")
  # A program's digest (its PE image but the signature) is printed twice:
  # as signed and as calculated now.
  if [[ $name == *.exe ]]; then
    signed=$(sed -n 's/^Current message digest *: *//p' "$work/verify.log")
    [ -n "$signed" ] && [ "$signed" = "$calculated" ] ||
      { cat "$work/verify.log"; fail "$name: the signed digest does not match the file"; }
  fi
  echo "ok: $name signed, digest $calculated"
done

# One byte changed in the signed code: the signature no longer covers the file.
cp "$work/Zelvo.exe" "$work/tampered.exe"
printf '\x90' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
verify "$work/tampered.exe" && { cat "$work/verify.log"; fail "a changed program still verifies"; }
echo "ok: a program changed after signing fails verification"

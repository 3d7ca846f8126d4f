#!/usr/bin/env bash
# Signs the suite's programs and its MSI package in place (Authenticode,
# SHA-256) with the certificate the user supplies, using osslsigncode.
#
# usage: sign.sh (--pkcs12 FILE.p12 | --cert CERT.pem --key KEY.pem)
#                [--password-file FILE] [--timestamp URL] FILE...
# The PKCS#12 or key password, if any, is read from a file, so it stays out
# of the process list.
# Example: sign.sh --pkcs12 school.p12 --timestamp http://timestamp.digicert.com \
#            build/windows/tray/Velmora.exe ... TabrixLTDrivers-7.0.0.msi
set -euo pipefail

usage() { sed -n '5,6p' "$0" >&2; exit 2; }

credentials=()
timestamp=()
while [ $# -gt 0 ]; do
  case $1 in
    --pkcs12) credentials+=(-pkcs12 "$2"); shift 2 ;;
    --cert) credentials+=(-certs "$2"); shift 2 ;;
    --key) credentials+=(-key "$2"); shift 2 ;;
    --password-file) credentials+=(-readpass "$2"); shift 2 ;;
    --timestamp) timestamp=(-ts "$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ ${#credentials[@]} -gt 0 ] && [ $# -gt 0 ] || usage
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is not installed" >&2; exit 1; }

for file in "$@"; do
  signed="$file.signing"
  # -h sha256: the digest Windows expects today; -n: the name shown in the
  # elevation and SmartScreen prompts.
  osslsigncode sign "${credentials[@]}" "${timestamp[@]}" -h sha256 -n "Tabrix LT Drivers" \
    -in "$file" -out "$signed" >/dev/null
  mv -f "$signed" "$file"
  echo "signed: $file"
done

#!/usr/bin/env bash
# Authenticode and skinpack: the signing commands that the documents give
# (skinpack/README.md, the top-level README and the manual page, which must
# agree), run as written, sign an installer skinpack wrote with a time stamp
# from an RFC 3161 server, and the signature and the time stamp verify (the
# signature no longer does once a byte of the skin changes); a signed stub is
# refused, since adding the skin would break its signature. There is no
# network here: the time-stamp server is one of this test's own on
# 127.0.0.1 (openssl ts behind tsa_responder.py), put in place of the
# documented server's address.
#   signing_test.sh SKINPACK STUB SKIN WORK_DIR PROJECT_DIR
set -euo pipefail

. "$(dirname "$0")/../helpers.sh"

skinpack=$(realpath "$1") stub=$(realpath "$2") skin=$(realpath "$3") work=$4 root=$(realpath "$5")
responder="$(dirname "$(realpath "$0")")/tsa_responder.py"
documented_server=http://timestamp.digicert.com

rm -rf "$work"
mkdir -p "$work/out" "$work/refused"
cd "$work"

# A throwaway code-signing certificate, its own authority.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Orvanta Skin Test" -addext "extendedKeyUsage=codeSigning" 2>openssl.log

# A throwaway time-stamp authority, and its server.
cat >tsa.cnf <<'CNF'
[ req ]
distinguished_name = dn
[ dn ]
[ tsa_extensions ]
extendedKeyUsage = critical,timeStamping
basicConstraints = CA:FALSE
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = tsaserial
signer_cert = tsa.pem
signer_key = tsakey.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
echo 01 >tsaserial
openssl req -x509 -newkey rsa:2048 -nodes -keyout tsakey.pem -out tsa.pem -days 2 -subj "/CN=Orvanta Test TSA" \
  -config tsa.cnf -extensions tsa_extensions 2>>openssl.log
python3 "$responder" "$work/tsa.cnf" "$work" >tsa.port 2>tsa.log &
responder_pid=$!
trap 'kill "$responder_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s tsa.port ] && break
  sleep 0.1
done
port=$(cat tsa.port)
[ -n "$port" ] || fail "the time-stamp server did not start: $(cat tsa.log)"

# The osslsigncode commands of each document: the code block from "mkdir -p
# signed" to the line that ends in the signed installer's name, without its
# indent.
block() { sed -n '/^mkdir -p signed$/,/"signed\/setup \[Aurora.ovs\].exe"$/p'; }
from_skinpack_readme=$(sed -n 's/^    //p' "$root/skinpack/README.md" | block)
from_readme=$(block <"$root/README.md")
from_manual=$(groff -man -Tascii -P-cbou "$root/skinpack/skinpack.1" | sed -n 's/^ \{14\}//p' | block)
[ -n "$from_skinpack_readme" ] || fail "skinpack/README.md gives no osslsigncode commands from \"mkdir -p signed\""
[ "$from_readme" = "$from_skinpack_readme" ] ||
  fail "README.md gives \"$from_readme\", skinpack/README.md \"$from_skinpack_readme\""
[ "$from_manual" = "$from_skinpack_readme" ] ||
  fail "the manual page gives \"$from_manual\", skinpack/README.md \"$from_skinpack_readme\""
grep -qF -- "-ts $documented_server" <<<"$from_skinpack_readme" ||
  fail "the osslsigncode command has no time stamp (-ts $documented_server): \"$from_skinpack_readme\""
# The signtool line, the same in every document (signtool itself is
# Windows's).
for document in README.md skinpack/README.md packaging/windows/README.txt; do
  signtool_line=$(tr -d '\r' <"$root/$document" | sed -n 's/^ *\(signtool sign .*\)$/\1/p')
  expected="signtool sign /fd sha256 /tr $documented_server /td sha256 /f mycert.pfx /p <password> \"setup [Aurora.ovs].exe\""
  [ "$signtool_line" = "$expected" ] || fail "$document: signtool line \"$signtool_line\", expected \"$expected\""
done
signtool_line=$(groff -man -Tascii -P-cbou "$root/skinpack/skinpack.1" | sed -n 's/^ *\(signtool sign .*\)$/\1/p')
[ "$signtool_line" = "$expected" ] || fail "the manual page: signtool line \"$signtool_line\", expected \"$expected\""

# Run as written, with this test's server in place of the documented one.
cp "$skin" Aurora.ovs
"$skinpack" Aurora.ovs
installer="setup [Aurora.ovs].exe"
signed="signed/$installer"
bash -euo pipefail -c "${from_skinpack_readme//$documented_server/http://127.0.0.1:$port}" >sign.log 2>&1 ||
  fail "the documented osslsigncode commands failed: $(cat sign.log)"

if osslsigncode verify -CAfile cert.pem -TSA-CAfile tsa.pem -in "$signed" >verify.log 2>&1; then
  grep -q "^Signature verification: ok" verify.log || fail "verify passed without \"Signature verification: ok\""
  grep -q "^Timestamp Server Signature verification: ok" verify.log ||
    fail "the signature has no time stamp that verifies: $(grep -i timestamp verify.log || echo none)"
else
  fail "the signed installer does not verify: $(tail -5 verify.log)"
fi
cp "$signed" signed.exe

# The skin's resource is still there, byte for byte, after signing.
name=AURORA.OVS
wrestool -x --raw -t +SKIN -n "+$name" signed.exe >extracted.ovs 2>/dev/null || true
cmp -s extracted.ovs "$skin" || fail "the skin read back from the signed installer differs ($(stat -c %s extracted.ovs) bytes)"

# One changed byte of the skin breaks the signature.
python3 - "$skin" signed.exe tampered.exe <<'PY'
import sys
skin = open(sys.argv[1], "rb").read()
image = bytearray(open(sys.argv[2], "rb").read())
at = image.find(skin)
if at < 0:
    sys.exit("the skin's bytes are not in the signed installer")
image[at + len(skin) // 2] ^= 0x5A
open(sys.argv[3], "wb").write(image)
PY
# (With the time-stamp authority given, so that only the changed byte can
# make it fail.)
if osslsigncode verify -CAfile cert.pem -TSA-CAfile tsa.pem -in tampered.exe >tampered.log 2>&1; then
  fail "an installer with a changed skin byte still verifies"
fi

# A signed stub is refused with exit status 1 and a reason, and nothing is written.
osslsigncode sign -certs cert.pem -key key.pem -n "Orvanta stub" -h sha256 -in "$stub" -out signed-stub.exe \
  >sign-stub.log 2>&1 || fail "osslsigncode could not sign the stub: $(cat sign-stub.log)"
stub_status=0
"$skinpack" --stub signed-stub.exe -o refused "$skin" 2>refused.log || stub_status=$?
[ "$stub_status" -eq 1 ] || fail "a signed stub: exit status $stub_status, expected 1"
grep -q "signed-stub.exe: .*signed" refused.log || fail "a signed stub: no line naming it and its signature in \"$(cat refused.log)\""
[ -z "$(ls -A refused)" ] || fail "a signed stub: output written: $(ls -A refused)"

finish "signed \"$installer\" with a time stamp by the documented commands, and both verify;" \
  "a changed byte breaks the signature; a signed stub is refused"

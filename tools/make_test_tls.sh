#!/usr/bin/env bash
# Makes the test certificate authority and a server certificate for localhost
# and 127.0.0.1, for the loopback test servers. Only the test processes trust
# this authority; nothing installs it anywhere.
#   tools/make_test_tls.sh [OUTPUT_DIR]     (default: tests/fixtures/tls)
# The output is committed; run again only when the certificates expire.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/tests/fixtures/tls}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
days=7300

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -subj "/CN=Quorvale Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$out/test-ca.pem" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
  -keyout "$out/localhost.key" -out "$work/localhost.csr" 2>/dev/null
cat > "$work/ext.cnf" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in "$work/localhost.csr" -CA "$out/test-ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days "$days" -sha256 -extfile "$work/ext.cnf" -out "$out/localhost.pem" 2>/dev/null
# The authority's key is thrown away: nothing else can ever be signed by it.
chmod 644 "$out/test-ca.pem" "$out/localhost.pem" "$out/localhost.key"
echo "wrote $out/test-ca.pem, localhost.pem, localhost.key"

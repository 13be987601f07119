#!/usr/bin/env bash
# Makes the tests' throwaway certificate authority and the server
# certificate it signs in DIR, with the host's openssl, as tests/support/
# testca.cpp does on Linux: test programs under wine have no openssl program
# to run, and read these files through KELVANE_TEST_CA_DIR instead. The
# names must stay those of TestCa::serverDnsNames().
set -euo pipefail
dir="$1"
if [ -f "$dir/complete" ] && openssl x509 -in "$dir/server.crt" -noout -checkend $((3 * 86400)) >/dev/null 2>&1; then
  exit 0
fi
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
subjectAltName=DNS:*.oss-cn-hangzhou.aliyuncs.com,DNS:*.aliyuncs.com,DNS:*.oss.test,DNS:*.test,DNS:localhost,IP:127.0.0.1
EXT
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 -new "${ec[@]}" -keyout ca.key -out ca.crt -days 825 -subj "/CN=Kelvane Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -new "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
  -days 825 -extfile server.ext -out server.crt 2>/dev/null
touch complete

#!/usr/bin/env bash
# Makes a throw-away certificate authority and one server certificate for the test portal.
#
#   tests/portal/make-ca.sh OUT_DIR [DOMAIN] [IDP_HOST] [OUTSIDE_HOST]
#
# Defaults: DOMAIN orvane.test, IDP_HOST accounts.idp.test, OUTSIDE_HOST outside.test (or the
# PORTAL_DOMAIN, PORTAL_IDP_HOST and PORTAL_OUTSIDE_HOST variables). Writes, all PEM:
#   OUT_DIR/ca.pem       the CA certificate: the one file a client has to trust
#   OUT_DIR/ca.key       its key (only this script uses it)
#   OUT_DIR/server.pem   the server certificate, issued by the CA
#   OUT_DIR/server.key   its key
# The server certificate names the domain, every host under it (*.DOMAIN and, spelled out, the
# app, vex, lun, tors and accounts hosts), the identity-provider stand-in, the outside host,
# 127.0.0.1 and ::1. The CA is constrained to those same names, so it can sign nothing else even
# when it is trusted system-wide inside a test namespace. Both expire after 30 days.
set -euo pipefail

out=${1:?usage: make-ca.sh OUT_DIR [DOMAIN] [IDP_HOST] [OUTSIDE_HOST]}
domain=${2:-${PORTAL_DOMAIN:-orvane.test}}
idp=${3:-${PORTAL_IDP_HOST:-accounts.idp.test}}
outside=${4:-${PORTAL_OUTSIDE_HOST:-outside.test}}

if ! command -v openssl >/dev/null; then
  echo "make-ca.sh: openssl is missing (Debian package openssl)" >&2
  exit 1
fi

mkdir -p "$out"
cd "$out"
umask 077
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sans="DNS:$domain,DNS:*.$domain"
for label in app vex lun tors accounts; do sans+=",DNS:$label.$domain"; done
sans+=",DNS:$idp,DNS:$outside,IP:127.0.0.1,IP:::1"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
  -keyout ca.key -out ca.pem -subj "/O=Orvane test/CN=Orvane test portal CA" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" \
  -addext "nameConstraints=critical,permitted;DNS:$domain,permitted;DNS:$idp,permitted;DNS:$outside,permitted;IP:127.0.0.1/255.255.255.255,permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" \
  2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }

openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -keyout server.key -out "$tmp/server.csr" -subj "/O=Orvane test/CN=app.$domain" \
  2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }

cat >"$tmp/ext" <<EOF
subjectAltName=$sans
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EOF

openssl x509 -req -in "$tmp/server.csr" -CA ca.pem -CAkey ca.key -days 30 \
  -set_serial "0x$(openssl rand -hex 16)" -extfile "$tmp/ext" -out server.pem \
  2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }

chmod 644 ca.pem server.pem
echo "make-ca.sh: wrote ca.pem, ca.key, server.pem, server.key in $PWD for $domain, $idp, $outside"

#!/bin/sh
# Makes the TLS material of the updater tests in folder $1: a test CA, a server
# certificate for 127.0.0.1/localhost signed by it, one for another host name
# signed by it, and one for 127.0.0.1 signed by a second CA nobody trusts.
set -eu
cd "$1"
ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$1.key" -out "$1.pem" -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}
server() {
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
ca test-ca
ca other-ca
server good test-ca "IP:127.0.0.1,DNS:localhost"
server wrong-host test-ca "DNS:wrong.example"
server untrusted other-ca "IP:127.0.0.1,DNS:localhost"

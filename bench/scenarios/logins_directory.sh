# Sourced by bench/run.sh: the directory variant of the logins scenario. The
# same accounts (b0001.., password 123456) live in a slapd of its own on
# loopback (StartTLS, a certificate made here, 2,000 students in one
# posixGroup) and in none of the server's rows; a second server signs them in
# against it. Runs as part of `bench/run.sh logins`.

logins_directory_variant() {
  if [ ! -x /usr/sbin/slapd ]; then
    row "directory logins" "skipped: slapd is not installed" "-" "-"
    return
  fi
  local d="$OUT/ldap" lport=$((PORT + 7)) dport=$((PORT + 8)) i one line
  rm -rf "$d" && mkdir -p "$d/data"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench CA" -keyout "$d/ca.key" -out "$d/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
  echo "subjectAltName=IP:127.0.0.1" >"$d/san.cnf"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -days 2 \
    -extfile "$d/san.cnf" -out "$d/server.pem" 2>/dev/null
  cat >"$d/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
include /etc/ldap/schema/nis.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $d/slapd.pid
TLSCACertificateFile $d/ca.pem
TLSCertificateFile $d/server.pem
TLSCertificateKeyFile $d/server.key
database mdb
maxsize 104857600
suffix "dc=bench,dc=test"
rootdn "cn=admin,dc=bench,dc=test"
rootpw admin-secret
directory $d/data
index uid eq
index memberUid eq
access to attrs=userPassword by anonymous auth by * none
access to * by * read
CONF
  {
    printf 'dn: dc=bench,dc=test\nobjectClass: dcObject\nobjectClass: organization\no: Bench\ndc: bench\n\n'
    printf 'dn: ou=people,dc=bench,dc=test\nobjectClass: organizationalUnit\nou: people\n\n'
    for i in $(seq 2000); do
      printf 'dn: uid=b%04d,ou=people,dc=bench,dc=test\nobjectClass: inetOrgPerson\nuid: b%04d\ncn: Student %d\nsn: S\nuserPassword: 123456\n\n' "$i" "$i" "$i"
    done
    printf 'dn: cn=class,dc=bench,dc=test\nobjectClass: posixGroup\ncn: class\ngidNumber: 1000\n'
    for i in $(seq 2000); do printf 'memberUid: b%04d\n' "$i"; done
  } >"$d/school.ldif"
  slapadd -q -f "$d/slapd.conf" -l "$d/school.ldif"
  /usr/sbin/slapd -f "$d/slapd.conf" -h "ldap://127.0.0.1:$lport/" -d 0 2>"$d/slapd.log" &
  local slapd_pid=$!
  "$BIN" db init --db "$d/dir.db" >/dev/null
  ${SERVER_WRAP:-} "$BIN" serve --db "$d/dir.db" --port "$dport" --web-port 0 --listen 127.0.0.1 --network always \
    --work-folder "$d/work" --log-level error --ldap-uri "ldap://127.0.0.1:$lport" --ldap-ca-file "$d/ca.pem" \
    --ldap-base "dc=bench,dc=test" --ldap-student-group "cn=class,dc=bench,dc=test" 2>"$d/server.log" &
  local server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$dport") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$lport") 2>/dev/null && break
    sleep 0.1
  done
  one=$("$TOOL" logins --port "$dport" --count 100 --first 1501 --concurrency 1) || true
  line=$("$TOOL" logins --port "$dport" --count 500 --first 1001 --concurrency 50) || true
  echo "directory: $one" >&2; echo "directory: $line" >&2
  kill "$server_pid" "$slapd_pid" 2>/dev/null || true
  wait "$server_pid" "$slapd_pid" 2>/dev/null || true
  row "one login against the directory, alone (p50 ms)" "$(echo "$one" | sed 's/.*p50 \([0-9.]*\) ms.*/\1/')" \
    "local $LOCAL_LOGIN_P50" "$(ratio "$(echo "$one" | sed 's/.*p50 \([0-9.]*\) ms.*/\1/')" "$LOCAL_LOGIN_P50")"
  row "logins against the directory, 50 tablets at once (logins/s)" \
    "$(echo "$line" | sed 's/.*: \([0-9]*\)\/s.*/\1/')" \
    "p50 $(echo "$line" | sed 's/.*p50 \([0-9.]*\) ms.*/\1/') ms" "$(echo "$line" | sed 's/.*\(failed [0-9]*.*\)/\1/')"
}

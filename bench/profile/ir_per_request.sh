#!/usr/bin/env bash
# Instructions the server spends per request on each road, counted by
# callgrind rather than timed: one keep-alive connection sends N requests,
# a second one 3N, each followed by a dump, and
#   Ir per request = (Ir(3N) - Ir(N)) / 2N
# so what a connection costs once (accept, close, a login) cancels out.
#   bench/profile/ir_per_request.sh [server] [N]
# The server defaults to a Release build in build-bench (built here when
# missing). KEEP=1 keeps the callgrind files for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
N=${2:-1000}
PORT=${PROFILE_PORT:-18310}
WEB_PORT=${PROFILE_WEB_PORT:-18311}
if [ -n "${1:-}" ]; then
  BIN=$1
else
  BIN=$ROOT/build-bench/mervane
  if [ ! -x "$BIN" ]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMERVANE_E2E=OFF >/dev/null
    cmake --build build-bench -j6 --target mervane >/dev/null
  fi
fi
OUT=$(mktemp -d /tmp/mervane-ir-XXXXXX)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "callgrind files in $OUT" >&2; else rm -rf "$OUT"; fi
}
trap cleanup EXIT

"$BIN" db init --demo --db "$OUT/demo.db" >/dev/null
valgrind --tool=callgrind --callgrind-out-file="$OUT/callgrind.out" --dump-instr=no \
  "$BIN" serve --db "$OUT/demo.db" --port "$PORT" --web-port "$WEB_PORT" --listen 127.0.0.1 \
  --network always --work-folder "$OUT/work" --log-level error 2>"$OUT/server.log" &
SERVER_PID=$!

python3 - "$PORT" "$WEB_PORT" "$N" "$OUT" "$SERVER_PID" <<'PY'
import glob, os, socket, subprocess, sys, time

port, web_port, n, out, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]

def request(path, user, body="", net="wifi", host=None):
    head = f"POST {path} HTTP/1.1\r\n"
    if host:
        head += f"Host: {host}\r\n"
    return (head + f"NET: {net}\r\nUSERID: {user}\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode()

class Conn:
    def __init__(self, p):
        for _ in range(600):
            try:
                self.s = socket.create_connection(("127.0.0.1", p))
                break
            except OSError:
                time.sleep(0.1)
        else:
            sys.exit("the server did not start")
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def ask(self, data):
        self.s.sendall(data)
        while b"\r\n\r\n" not in self.buf:
            self.more()
        head, _, rest = self.buf.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(rest) < length:
            self.buf = head + b"\r\n\r\n" + rest
            self.more()
            head, _, rest = self.buf.partition(b"\r\n\r\n")
        self.buf = rest[length:]
        return head, rest[:length]

    def more(self):
        chunk = self.s.recv(65536)
        if not chunk:
            sys.exit("the server closed the connection")
        self.buf += chunk

    def close(self):
        self.s.close()

dumps = 0
def dump():
    # Each dump writes the counts since the last one and starts them again.
    global dumps
    subprocess.run(["callgrind_control", "-d", pid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dumps += 1
    for _ in range(300):
        files = [f for f in glob.glob(f"{out}/callgrind.out.*") if not f.endswith(".tmp")]
        if len(files) >= dumps:
            break
        time.sleep(0.1)
    newest = sorted(files, key=lambda f: int(f.rsplit(".", 1)[1]))[-1]
    with open(newest) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit(f"no totals in {newest}")

def road(name, p, make, prepare=None):
    counts = []
    for count in (n, 3 * n):
        c = Conn(p)
        if prepare and count == n:
            prepare(c)  # the session holds for the address, so once
        dump()
        for _ in range(count):
            head, body = c.ask(make())
            if not head.startswith(b"HTTP/1.1 200"):
                sys.exit(f"{name}: {head[:80]!r}")
        counts.append(dump())
        c.close()
    ir = (counts[1] - counts[0]) / (2 * n)
    print(f"{name:8s} {ir:10.0f} Ir per request  (N={n}: {counts[0]}, 3N: {counts[1]})", flush=True)

def login(c):
    head, body = c.ask(request("/Account/Login", "s1", "userid=s1&password=123456"))
    if not body.startswith(b'{"resultCode":"1"'):
        sys.exit(f"login failed: {body[:200]!r}")

Conn(port).close()
road("static", port, lambda: request("/Exam/GetNowTime", "b0001"))
road("poll", port, lambda: request("/Pad/GetOrderList", "s1"), login)
road("api", web_port, lambda: request("/api/Exam/GetNowTime", "b0001", net="web", host="localhost"))
PY

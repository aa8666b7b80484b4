#!/usr/bin/env python3
"""One logged-in account opens many connections to the tablets' port, each
with one poll; then another tablet logs in. Prints how many of the account's
connections the server kept and what the newcomer got.

  bench/tools/account_places.py --port 8060 --user s13 --count 2050 --newcomer s14
"""
import argparse
import resource
import socket
import time


def request(path, user, body=""):
    data = body.encode()
    return (f"POST {path} HTTP/1.1\r\nNET: tablet\r\nUSERID: {user}\r\n"
            f"Content-Length: {len(data)}\r\n\r\n").encode() + data


def answer(sock, timeout):
    """The body of one answer, or None when the connection closed or reset."""
    sock.settimeout(timeout)
    got = b""
    try:
        while True:
            if b"\r\n\r\n" in got:
                head, _, rest = got.partition(b"\r\n\r\n")
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                        if len(rest) >= length:
                            return rest[:length].decode(errors="replace")
            chunk = sock.recv(65536)
            if not chunk:
                return None
            got += chunk
    except (ConnectionResetError, socket.timeout, OSError):
        return None


def still_open(sock):
    sock.setblocking(False)
    try:
        return sock.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8060)
    p.add_argument("--user", default="s13")
    p.add_argument("--password", default="123456")
    p.add_argument("--count", type=int, default=2050)
    p.add_argument("--newcomer", default="s14")
    args = p.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    first = socket.create_connection((args.host, args.port))
    first.sendall(request("/Account/Login", args.user, f"userid={args.user}&password={args.password}"))
    print("login of", args.user, "->", answer(first, 10))

    held, answered, refused = [first], 0, 0
    start = time.monotonic()
    for _ in range(args.count):
        try:
            s = socket.create_connection((args.host, args.port), timeout=5)
            s.sendall(request("/Pad/GetOnlineUserCount", args.user))
        except OSError:
            refused += 1
            continue
        if answer(s, 5) is None:
            refused += 1
        else:
            answered += 1
        held.append(s)
    print(f"{args.count} connections as {args.user}: {answered} answered, {refused} closed or refused "
          f"({time.monotonic() - start:.1f} s)")
    time.sleep(1)
    print(f"{args.user} holds {sum(still_open(s) for s in held)} connections one second later")

    start = time.monotonic()
    tablet = socket.create_connection((args.host, args.port))
    tablet.sendall(request("/Account/Login", args.newcomer, f"userid={args.newcomer}&password={args.password}"))
    body = answer(tablet, 30)
    took = (time.monotonic() - start) * 1000
    print(f"then {args.newcomer}'s login: " + (f"answered in {took:.0f} ms: {body[:60]}" if body
                                                else f"closed or reset after {took:.0f} ms"))


if __name__ == "__main__":
    main()

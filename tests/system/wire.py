"""The system test's client on the wire: one action per run, its outcome on
stdout, so the shell script can check it.

  wire.py login HOST PORT USER PASSWORD          tablets' login: its resultCode
  wire.py weblogin HOST PORT USER PASSWORD       browsers' login: resultCode and "cookie" when one is set
  wire.py upload HOST PORT USER PASSWORD NAME    login, then a picture upload of stdin's bytes: its resultCode
"""
import http.client
import json
import socket
import sys


def read_answer(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise SystemExit("closed before an answer: %r" % data)
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return json.loads(body[:length])


def post(sock, path, user, body):
    sock.sendall(b"POST %s HTTP/1.1\r\nNET: tablet\r\nUSERID: %s\r\nContent-Length: %d\r\n\r\n%s"
                 % (path.encode(), user.encode(), len(body), body))


def tablet(host, port, user, password):
    sock = socket.create_connection((host, int(port)), timeout=10)
    post(sock, "/Account/Login", user, ("userid=%s&password=%s" % (user, password)).encode())
    return sock, read_answer(sock)["resultCode"]


def main(argv):
    action, host, port, user, password = argv[1:6]
    if action == "login":
        sock, code = tablet(host, port, user, password)
        print(code)
    elif action == "weblogin":
        conn = http.client.HTTPConnection(host, int(port), timeout=10)
        body = "userid=%s&password=%s" % (user, password)
        conn.request("POST", "/api/Account/Login", body=body,
                     headers={"NET": "web", "USERID": user, "Content-Type": "text/plain"})
        answer = conn.getresponse()
        cookie = answer.getheader("Set-Cookie") or ""
        print(json.loads(answer.read())["resultCode"], "cookie" if cookie.startswith("mervane_") else "")
    elif action == "upload":
        data = sys.stdin.buffer.read()
        sock, code = tablet(host, port, user, password)
        if code != "1":
            raise SystemExit("login answered %s" % code)
        post(sock, "/Upload/Picture", user, ("%s&%d" % (argv[6], len(data))).encode())
        sock.sendall(data)
        print(read_answer(sock)["resultCode"])
    else:
        raise SystemExit("unknown action " + action)


if __name__ == "__main__":
    main(sys.argv)

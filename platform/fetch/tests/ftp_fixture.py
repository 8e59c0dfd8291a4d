#!/usr/bin/python3
"""A loopback FTP server for the update-check tests.

Serves ROOT on 127.0.0.1 at a free port as user "zentaro" with password
"quiver", prints "PORT PID" on one line, logs every command at DEBUG level
to LOG, and stops by itself after 120 s. A file named "cut.inf" is served
as its first 8 bytes, after which the transfer breaks off.
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class CutFile:
    def __init__(self, f):
        self._f = f
        self._sent = False
        self.name = f.name
        self.closed = False

    def read(self, n=-1):
        if self._sent:
            raise OSError("transfer cut off")
        self._sent = True
        return self._f.read(8)

    def close(self):
        self.closed = True
        self._f.close()

    def seek(self, *a):
        return self._f.seek(*a)

    def fileno(self):
        raise OSError("no sendfile")


class CutFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if os.path.basename(filename) == "cut.inf" and "r" in mode:
            return CutFile(f)
        return f


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("log")
    a = ap.parse_args()
    logging.basicConfig(filename=a.log, level=logging.DEBUG, format="%(message)s")
    auth = DummyAuthorizer()
    auth.add_user("zentaro", "quiver", a.root, perm="elr")
    handler = FTPHandler
    handler.authorizer = auth
    handler.abstracted_fs = CutFS
    handler.use_sendfile = False
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("%d %d\n" % (port, os.getpid()))
    sys.stdout.flush()
    threading.Timer(120, lambda: os._exit(0)).start()
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()

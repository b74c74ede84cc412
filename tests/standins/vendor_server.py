#!/usr/bin/env python3
"""Stands in for the code-hosting service's download addresses in the upscaler tests.

  vendor_server.py serve <root> [--hold <suffix>]...
      Serves the files below <root> over HTTP on 127.0.0.1 (a free port) and prints
      "listening http://127.0.0.1:<port>" as its first line. A missing file answers 404. A file
      whose address ends with a --hold suffix is sent half, then held until GET /__release
      (a slow download that a test can cancel or let finish). GET /__requests lists the
      addresses asked for so far, as JSON.
  vendor_server.py zip <archive> [--skip <member>]... [--link <member>=<target>]... [--pad <bytes>]
      Writes a stand-in Streamline archive: the 13 members the launcher takes, each a small
      text, without the skipped ones; a --link member is stored as a symbolic link instead.
      --pad adds a stored member of that many bytes that the launcher does not take, so the
      archive is large enough for progress to show.
"""

import argparse
import http.server
import json
import os
import sys
import threading
import urllib.parse
import zipfile

MEMBERS = [
    "bin/x64/sl.interposer.dll", "bin/x64/sl.common.dll", "bin/x64/sl.dlss.dll",
    "bin/x64/nvngx_dlss.dll", "bin/x64/sl.dlss_g.dll", "bin/x64/nvngx_dlssg.dll",
    "bin/x64/sl.reflex.dll", "bin/x64/sl.pcl.dll", "bin/x64/NvLowLatencyVk.dll",
    "bin/x64/nvngx_dlss.license.txt", "bin/x64/reflex.license.txt", "license.txt",
    "3rd-party-licenses.md",
]


def member_text(name):
    return ("stand-in of %s\n" % name).encode("utf-8")


def write_zip(archive, skip, links, pad):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("README.txt", b"not taken\n")
        if pad:
            out.writestr("extras/padding.bin", os.urandom(pad), compress_type=zipfile.ZIP_STORED)
        for name in MEMBERS:
            if name in skip:
                continue
            if name in links:
                info = zipfile.ZipInfo(name)
                info.create_system = 3  # Unix, so the mode below is read
                info.external_attr = (0o120777 << 16)
                out.writestr(info, links[name].encode("utf-8"))
            else:
                out.writestr(name, member_text(name))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_text(self, code, text):
        body = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        server = self.server
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if path == "/__release":
            server.released.set()
            return self.send_text(200, "released\n")
        if path == "/__requests":
            with server.lock:
                listed = list(server.requests)
            return self.send_text(200, json.dumps(listed))
        with server.lock:
            server.requests.append(path)
        file = os.path.realpath(os.path.join(server.root, path.lstrip("/")))
        if not file.startswith(server.root + os.sep) or not os.path.isfile(file):
            return self.send_text(404, "Not Found\n")
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if any(path.endswith(suffix) for suffix in server.hold):
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                server.released.wait()
                body = body[half:]
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def serve(root, hold):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = os.path.realpath(root)
    server.hold = hold
    server.released = threading.Event()
    server.lock = threading.Lock()
    server.requests = []
    print("listening http://127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


def main(argv):
    parser = argparse.ArgumentParser(prog="vendor_server.py")
    commands = parser.add_subparsers(dest="command", required=True)
    serving = commands.add_parser("serve")
    serving.add_argument("root")
    serving.add_argument("--hold", action="append", default=[])
    zipping = commands.add_parser("zip")
    zipping.add_argument("archive")
    zipping.add_argument("--skip", action="append", default=[])
    zipping.add_argument("--link", action="append", default=[])
    zipping.add_argument("--pad", type=int, default=0)
    args = parser.parse_args(argv)
    if args.command == "serve":
        serve(args.root, args.hold)
    else:
        links = dict(item.split("=", 1) for item in args.link)
        write_zip(args.archive, set(args.skip), links, args.pad)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Serves the web page (a folder such as build-web/site) on this machine only, for a browser.

usage: serve.py SITE_DIR [PORT]   (default port 8000; when it is taken, a free one)

The page is served cross-origin isolated, so that it may share memory with the worker that
runs the interpreter; from a server that does not send these headers it runs the slower
interpreter on its own thread.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    # The browser compiles tessaly.wasm as it streams in only when it comes as application/wasm.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".data": "application/octet-stream",
                      ".js": "text/javascript", ".html": "text/html", ".css": "text/css"}

    def end_headers(self):
        # A rebuilt page is seen at the next reload.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    site = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    handler = functools.partial(Handler, directory=site)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(f"Tessaly in the browser: http://localhost:{server.server_address[1]}/"
          "  (Ctrl-C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

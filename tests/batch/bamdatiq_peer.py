#!/usr/bin/env python3
"""The outside archive system's web form for the script tests: prints its
port, then the path of each GET as it arrived (query undecoded). A path
under /fail answers 500; anything else 200 with "stored"."""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def do_GET(self):
        print(self.path, flush=True)
        if self.path.startswith('/fail'):
            self.send_error(500)
            return
        reply = b'stored'
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_port, flush=True)
sys.stdout.flush()
server.serve_forever()

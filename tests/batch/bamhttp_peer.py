#!/usr/bin/env python3
"""HTTP server of the script POST tests: prints its port, then one line
per POST as JSON (path, Host, Content-Type, body). A path under /missing
answers 404; anything else 200 with "got " and the body."""
import http.server
import json
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0'))).decode('latin-1')
        print(json.dumps({'path': self.path, 'host': self.headers.get('Host'),
                          'type': self.headers.get('Content-Type'), 'body': body}), flush=True)
        if self.path.startswith('/missing'):
            self.send_error(404)
            return
        reply = ('got ' + body).encode('latin-1')
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_port, flush=True)
sys.stdout.flush()
server.serve_forever()

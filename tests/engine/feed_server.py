#!/usr/bin/env python3
"""HTTP server of the news-feed tests: serves the files of a folder,
prints its port, then one line per request ("GET <path>").

  /hop/N/<name>   302 to /hop/N-1/<name>; /hop/0/<name> serves <name>
  /slow/<name>    <name> after a pause of a second
  /cut/<name>     <name> declared 100 bytes longer than it is
  /open/<name>    <name> with no length declared (it ends at the close)
  anything else   the file of that name, or 404
"""
import http.server
import os
import sys
import time

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def do_GET(self):
        print('GET ' + self.path, flush=True)
        parts = self.path.strip('/').split('/')
        if parts[0] == 'hop' and len(parts) >= 3:
            n = int(parts[1])
            if n > 0:
                self.send_response(302)
                self.send_header('Location', 'http://127.0.0.1:%d/hop/%d/%s' % (self.server.server_port, n - 1,
                                                                                   '/'.join(parts[2:])))
                self.end_headers()
                return
            parts = parts[2:]
        cut = 0
        declared = True
        if parts[0] == 'slow':
            time.sleep(1)
            parts = parts[1:]
        elif parts[0] == 'cut':
            cut = 100
            parts = parts[1:]
        elif parts[0] == 'open':
            declared = False
            parts = parts[1:]
        path = os.path.join(FOLDER, *parts)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/rss+xml')
        if declared:
            self.send_header('Content-Length', str(len(body) + cut))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()

// JSON-RPC answers read from a server's standard output, one message per line: each is handed to
// the resolver waiting under its id in the returned map.
export function answersByLine(stdout) {
  const waiting = new Map();
  let buffer = '';
  stdout.setEncoding('utf8');
  stdout.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const msg = JSON.parse(line);
      waiting.get(msg.id)?.(msg);
      waiting.delete(msg.id);
    }
  });
  return waiting;
}

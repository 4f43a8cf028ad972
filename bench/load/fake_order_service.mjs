// A fast fake of the order service for load runs: fixed answers for GET /v1/book and
// GET /v1/prices, served by a few cluster workers on 127.0.0.1. Prints its port once listening.
// FAKE_WORKERS (default 2) sets the number of workers; stop it with SIGTERM.
import cluster from 'node:cluster';
import http from 'node:http';

const workerCount = Number(process.env.FAKE_WORKERS || 2);

if (cluster.isPrimary) {
  for (let i = 0; i < workerCount; i += 1) cluster.fork();
  let printed = false;
  cluster.on('listening', (_worker, address) => {
    if (!printed) {
      printed = true;
      process.stdout.write(`${address.port}\n`);
    }
  });
  const stop = () => {
    for (const worker of Object.values(cluster.workers)) worker.process.kill('SIGTERM');
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
} else {
  // Ten levels a side, sizes in millionths of a token as the service writes them.
  const side = (from, step) => Array.from({ length: 10 }, (_, i) => ({
    price: (from + step * i).toFixed(4),
    size: String((i + 1) * 1250000),
  }));
  const answers = new Map([
    ['/v1/book', JSON.stringify({ bids: side(0.5, -0.0025), asks: side(0.5025, 0.0025) })],
    ['/v1/prices', JSON.stringify({ best_bid: '0.5000', best_ask: '0.5025', mid: '0.50125' })],
  ]);
  http.createServer((req, res) => {
    const query = req.url.indexOf('?');
    const body = answers.get(query < 0 ? req.url : req.url.slice(0, query));
    if (body === undefined) {
      res.writeHead(404, { 'content-type': 'application/json', 'content-length': 2 });
      res.end('{}');
      return;
    }
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    res.end(body);
  }).listen(0, '127.0.0.1');
}

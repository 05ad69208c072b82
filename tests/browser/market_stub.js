// A small stand-in for the market-data and house-price services, speaking their wire formats:
// the chart v8 answer for daily prices and the house price index's linked-data documents.
// Prices grow by a fixed rate a year so returns are predictable; unknown symbols are not found.
import http from 'node:http';

const DAY = 86400;
const PRICES = {
  AAPL: { price: 210, currency: 'USD', growth: 0.18 },
  MSFT: { price: 420, currency: 'USD', growth: 0.2 },
  '^GSPC': { price: 5800, currency: 'USD', growth: 0.1 },
  VWRL: { price: 10500, currency: 'GBp', growth: 0.09 },
  'VWRL.L': { price: 10500, currency: 'GBp', growth: 0.09 },
  // A currency pair, asked for only when prices in other currencies are converted.
  'USDGBP=X': { price: 0.8, currency: 'GBP', growth: 0 },
};

function series(sym, fromSec, toSec) {
  const info = PRICES[sym];
  const ts = [];
  const close = [];
  for (let t = Math.floor(fromSec / DAY) * DAY; t <= toSec; t += DAY) {
    const yearsBack = (toSec - t) / (365 * DAY);
    ts.push(t + 14 * 3600);
    close.push(Math.round((info.price / (1 + info.growth) ** yearsBack) * 100) / 100);
  }
  return { ts, close };
}

function chart(sym, query) {
  const info = PRICES[sym];
  if (!info) return [404, { chart: { result: null, error: { code: 'Not Found', description: 'No data found, symbol may be delisted' } } }];
  const now = Math.floor(Date.now() / 1000);
  let from;
  let to = now;
  if (query.get('period1')) {
    from = Number(query.get('period1'));
    to = Math.min(now, Number(query.get('period2') || now));
  } else {
    const range = query.get('range') || '1mo';
    const m = /^(\d+)(d|mo|y)$/.exec(range);
    const span = range === 'max' ? 20 * 365 : !m ? 31 : m[2] === 'd' ? +m[1] : m[2] === 'mo' ? +m[1] * 31 : +m[1] * 365;
    from = now - span * DAY;
  }
  const { ts, close } = series(sym, from, to);
  return [
    200,
    {
      chart: {
        result: [
          {
            meta: { currency: info.currency, symbol: sym, exchangeName: 'STUB', instrumentType: 'EQUITY', regularMarketPrice: info.price, chartPreviousClose: close[0] ?? info.price, dataGranularity: '1d' },
            timestamp: ts,
            indicators: { quote: [{ close, open: close, high: close, low: close, volume: close.map(() => 1000) }], adjclose: [{ adjclose: close }] },
          },
        ],
        error: null,
      },
    },
  ];
}

function hpiMonth(month) {
  // The index rises 4% a year from 100 in 2015-01.
  const [y, m] = month.split('-').map(Number);
  const months = (y - 2015) * 12 + (m - 1);
  const index = Math.round(100 * 1.04 ** (months / 12) * 100) / 100;
  return { refMonth: month, averagePrice: Math.round(200000 * (index / 100)), housePriceIndex: index, percentageAnnualChange: 4.0 };
}

export function startMarketStub() {
  const requests = [];
  let refusing = null; // a status every chart request answers, or null
  const sockets = new Set();
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://stub');
      requests.push(url.pathname);
      if (refusing && url.pathname.startsWith('/v8/finance/chart/')) {
        res.writeHead(refusing, { 'Content-Type': 'text/plain' });
        res.end('Too Many Requests');
        return;
      }
      const base = `http://127.0.0.1:${server.address().port}`;
      let status = 404;
      let body = { error: 'not found' };
      let m;
      if ((m = /^\/v8\/finance\/chart\/([^/]+)$/.exec(url.pathname))) {
        [status, body] = chart(decodeURIComponent(m[1]), url.searchParams);
      } else if (url.pathname === '/v7/finance/quote') {
        const syms = (url.searchParams.get('symbols') || '').split(',').filter((s) => PRICES[s]);
        status = 200;
        body = { quoteResponse: { result: syms.map((s) => ({ symbol: s, regularMarketPrice: PRICES[s].price, currency: PRICES[s].currency })), error: null } };
      } else if (url.pathname === '/data/ukhpi/region/united-kingdom.json') {
        status = 200;
        // Published with a lag of about two months, as the real index is.
        const d = new Date();
        d.setUTCDate(1);
        d.setUTCMonth(d.getUTCMonth() - 2);
        const latest = d.toISOString().slice(0, 7);
        body = { result: { items: [`${base}/data/ukhpi/region/united-kingdom/month/${latest}`] } };
      } else if ((m = /^\/data\/ukhpi\/region\/united-kingdom\/month\/(\d{4}-\d{2})(\.json)?$/.exec(url.pathname))) {
        status = 200;
        body = { result: { primaryTopic: hpiMonth(m[1]) } };
      }
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    });
    server.on('connection', (socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      const url = `http://127.0.0.1:${port}`;
      resolve({
        url,
        requests,
        // Every price request answers `status` (429: asking for fewer requests); null: answers again.
        refuse: (status) => (refusing = status),
        // Nothing listens and the open connections are cut, so every request is refused.
        offline: () =>
          new Promise((r) => {
            server.close(() => r());
            for (const socket of sockets) socket.destroy();
          }),
        // The same address answers again.
        online: () => new Promise((r) => server.listen(port, '127.0.0.1', () => r())),
        close: () =>
          new Promise((r) => {
            if (!server.listening) return r();
            server.close(() => r());
            for (const socket of sockets) socket.destroy();
          }),
      });
    });
  });
}

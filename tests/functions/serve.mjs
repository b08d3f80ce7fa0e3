// Runs a hosted server function under Node: a stand-in for the runtime's `Deno.serve` and
// `Deno.env` on a loopback port (FUNCTION_PORT), then the function's own index.ts.
//   node --import ./register.mjs serve.mjs <function name>
import http from 'node:http';

const name = process.argv[2];
const port = Number(process.env.FUNCTION_PORT);

globalThis.Deno = {
  env: { get: (key) => process.env[key] },
  serve(first, second) {
    const handler = typeof first === 'function' ? first : (second ?? first.handler);
    const server = http.createServer(async (req, res) => {
      try {
        const chunks = [];
        for await (const chunk of req) chunks.push(chunk);
        const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
        const request = new Request(`http://127.0.0.1:${port}${req.url}`, {
          method: req.method,
          headers: req.headers,
          body: hasBody ? Buffer.concat(chunks) : undefined,
        });
        const response = await handler(request);
        res.writeHead(response.status, Object.fromEntries(response.headers));
        res.end(Buffer.from(await response.arrayBuffer()));
      } catch (e) {
        console.error(e);
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ error: 'the function threw' }));
      }
    });
    server.listen(port, '127.0.0.1', () => console.log(`serving ${name} on http://127.0.0.1:${port}`));
    return { finished: new Promise(() => {}), shutdown: () => new Promise((done) => server.close(done)) };
  },
};

await import(new URL(`../../supabase/functions/${name}/index.ts`, import.meta.url));

'use strict';
// Starts the standalone local OSS server (its path comes from CTest in
// KELVANE_OSS_SERVER) and resolves once it listens.

const { spawn } = require('node:child_process');
const readline = require('node:readline');

const ACCESS_KEY_ID = 'LTAIconformance';
const ACCESS_KEY_SECRET = 'conformance-secret';

function startServer({ buckets = ['test-bucket'], secret = ACCESS_KEY_SECRET } = {}) {
  const program = process.env.KELVANE_OSS_SERVER;
  if (!program) {
    throw new Error('KELVANE_OSS_SERVER is not set: run this test through CTest, or point it at kelvane-oss-server');
  }
  const args = ['--port', '0', '--access-key-id', ACCESS_KEY_ID, `--access-key-secret=${secret}`];
  for (const bucket of buckets) args.push('--bucket', bucket);
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('kelvane-oss-server did not start within 10 s')), 10000);
    child.on('error', reject);
    child.on('exit', code => reject(new Error(`kelvane-oss-server exited with ${code} before listening`)));
    readline.createInterface({ input: child.stdout }).on('line', line => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line);
      if (!match) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({
        endpoint: match[1],
        port: Number(match[2]),
        stop: () => new Promise(done => {
          child.once('exit', done);
          child.kill('SIGTERM');
        })
      });
    });
  });
}

module.exports = { startServer, ACCESS_KEY_ID, ACCESS_KEY_SECRET };

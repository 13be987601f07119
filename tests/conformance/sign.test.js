'use strict';
// sign.js, the SDK's signature for other tests to compare with, checked
// end to end: a request that carries the signature sign.js prints must be
// accepted by the local server, for keys in Chinese and with spaces, and
// with an empty secret; in version 4 also with query parameters, and not
// once a signed header changed on the way.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startServer, ACCESS_KEY_ID } = require('./localserver');

const HOST = 'test-bucket.oss-cn-hangzhou.aliyuncs.com';
const servers = {};

before(async () => {
  servers.normal = await startServer({ secret: 'sign-secret' });
  servers.empty = await startServer({ secret: '' });
});

after(async () => {
  await Promise.all(Object.values(servers).map(s => s.stop()));
});

function signWithCli(inputs) {
  const output = execFileSync(process.execPath, [path.join(__dirname, 'sign.js')], {
    input: JSON.stringify(inputs),
    encoding: 'utf8'
  });
  return output.trimEnd().split('\n');
}

// Percent-encodes each byte but the unreserved ones, keeping '/', as the
// program's client writes a key into the path.
function encodeKey(key) {
  return key
    .split('/')
    .map(part => encodeURIComponent(part).replace(/[!'()*]/g, c => `%${c.charCodeAt(0).toString(16).toUpperCase()}`))
    .join('/');
}

function send(server, { verb, key, query, body, headers }) {
  const path = `/${encodeKey(key)}${query ? `?${query}` : ''}`;
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: '127.0.0.1', port: server.port, method: verb, path, headers: { Host: HOST, ...headers } },
      response => {
        const chunks = [];
        response.on('data', c => chunks.push(c));
        response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
      }
    );
    request.on('error', reject);
    request.end(body);
  });
}

const cases = [
  { name: 'a Chinese key', server: 'normal', secret: 'sign-secret', key: '照片/二〇二四年/春节.jpg' },
  { name: 'a key with spaces', server: 'normal', secret: 'sign-secret', key: 'my documents/annual report 2024.pdf' },
  { name: 'an empty secret', server: 'empty', secret: '', key: 'empty secret/中文 文件.txt' }
];

for (const c of cases) {
  test(`sign.js signs requests the server accepts: ${c.name}`, async () => {
    const body = Buffer.from(`content of ${c.key}`);
    const contentMd5 = crypto.createHash('md5').update(body).digest('base64');
    const date = new Date().toUTCString();
    const resource = `/test-bucket/${c.key}`;
    const [putSignature, getSignature] = signWithCli([
      { secret: c.secret, verb: 'PUT', contentMd5, contentType: 'text/plain', date, resource },
      { secret: c.secret, verb: 'GET', contentMd5: '', contentType: '', date, resource }
    ]);
    for (const s of [putSignature, getSignature]) assert.match(s, /^[A-Za-z0-9+/]{27}=$/);

    const put = await send(servers[c.server], {
      verb: 'PUT',
      key: c.key,
      body,
      headers: {
        Date: date,
        'Content-MD5': contentMd5,
        'Content-Type': 'text/plain',
        'Content-Length': body.length,
        Authorization: `OSS ${ACCESS_KEY_ID}:${putSignature}`
      }
    });
    assert.equal(put.status, 200, put.body.toString());

    const get = await send(servers[c.server], {
      verb: 'GET',
      key: c.key,
      headers: { Date: date, Authorization: `OSS ${ACCESS_KEY_ID}:${getSignature}` }
    });
    assert.equal(get.status, 200, get.body.toString());
    assert.deepEqual(get.body, body);

    // A signature over another key is refused, so acceptance above means something.
    const [otherSignature] = signWithCli([{ secret: c.secret, verb: 'GET', date, resource: `${resource}.other` }]);
    const refused = await send(servers[c.server], {
      verb: 'GET',
      key: c.key,
      headers: { Date: date, Authorization: `OSS ${ACCESS_KEY_ID}:${otherSignature}` }
    });
    assert.equal(refused.status, 403);
    assert.match(refused.body.toString(), /<Code>SignatureDoesNotMatch<\/Code>/);
  });
}

const v4Cases = [
  { name: 'a Chinese key with a query', server: 'normal', secret: 'sign-secret', key: '照片/二〇二四年/春节 1+1%.jpg' },
  { name: 'an empty secret', server: 'empty', secret: '', key: 'empty secret/中文 文件.txt' }
];

for (const c of v4Cases) {
  test(`sign.js signs version 4 requests the server accepts: ${c.name}`, async () => {
    const body = Buffer.from(`content of ${c.key}`);
    const contentMd5 = crypto.createHash('md5').update(body).digest('base64');
    const timestamp = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
    const common = { version: 4, accessKeyId: ACCESS_KEY_ID, secret: c.secret, region: 'cn-hangzhou',
                     bucket: 'test-bucket', key: c.key, timestamp };
    const putHeaders = { 'Content-MD5': contentMd5, 'Content-Type': 'text/plain', 'x-oss-meta-note': 'kept' };
    const query = { 'response-content-type': 'text/plain; charset=utf-8' };
    const [putAuthorization, getAuthorization] = signWithCli([
      { ...common, verb: 'PUT', headers: putHeaders },
      { ...common, verb: 'GET', query }
    ]);
    const v4Headers = authorization => ({
      'x-oss-date': timestamp,
      'x-oss-content-sha256': 'UNSIGNED-PAYLOAD',
      Authorization: authorization
    });

    const put = await send(servers[c.server], {
      verb: 'PUT',
      key: c.key,
      body,
      headers: { ...putHeaders, 'Content-Length': body.length, ...v4Headers(putAuthorization) }
    });
    assert.equal(put.status, 200, put.body.toString());

    const get = await send(servers[c.server], {
      verb: 'GET',
      key: c.key,
      query: `response-content-type=${encodeURIComponent(query['response-content-type'])}`,
      headers: v4Headers(getAuthorization)
    });
    assert.equal(get.status, 200, get.body.toString());
    assert.deepEqual(get.body, body);

    // A signed header changed on the way: refused.
    const tampered = await send(servers[c.server], {
      verb: 'PUT',
      key: c.key,
      body,
      headers: { ...putHeaders, 'x-oss-meta-note': 'changed', 'Content-Length': body.length,
                 ...v4Headers(putAuthorization) }
    });
    assert.equal(tampered.status, 403);
    assert.match(tampered.body.toString(), /<Code>SignatureDoesNotMatch<\/Code>/);
  });
}

'use strict';
// The local OSS server as Alibaba Cloud's own Node.js SDK sees it: if
// ali-oss accepts its answers (signatures version 4, listing XML, error
// bodies), the program's tests built on the server stand on the service's
// real behaviour rather than on our reading of it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const OSS = require('ali-oss');
const { startServer, ACCESS_KEY_ID, ACCESS_KEY_SECRET } = require('./localserver');

let server;

// Signature version 4, as every request of the program is signed.
function client(overrides = {}) {
  return new OSS({
    endpoint: server.endpoint,
    bucket: 'test-bucket',
    region: 'oss-cn-hangzhou',
    accessKeyId: ACCESS_KEY_ID,
    accessKeySecret: ACCESS_KEY_SECRET,
    authorizationV4: true,
    timeout: 20000,
    ...overrides
  });
}

async function rejection(promise) {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  assert.fail('the request should have failed');
}

before(async () => {
  server = await startServer();
});

after(async () => {
  if (server) await server.stop();
});

test('put then get returns the same bytes with an OSS ETag', async () => {
  const oss = client();
  const body = Buffer.from('hello from ali-oss\n中文 and spaces\n');
  const md5 = crypto.createHash('md5').update(body).digest('hex').toUpperCase();
  const key = 'folder/hello 世界 (1).txt';

  const put = await oss.put(key, body);
  assert.equal(put.res.status, 200);
  assert.equal(put.res.headers.etag, `"${md5}"`);
  assert.match(put.res.headers['x-oss-request-id'], /^[0-9A-F]{24}$/);
  assert.match(put.res.headers['x-oss-hash-crc64ecma'], /^\d+$/);

  const got = await oss.get(key);
  assert.equal(got.res.status, 200);
  assert.deepEqual(got.content, body);
  assert.equal(got.res.headers.etag, `"${md5}"`);
  assert.equal(got.res.headers['content-type'], 'text/plain');

  const head = await oss.head(key);
  assert.equal(head.status, 200);
  assert.equal(Number(head.res.headers['content-length']), body.length);

  const removed = await oss.delete(key);
  assert.equal(removed.res.status, 204);
  const gone = await rejection(oss.get(key));
  assert.equal(gone.code, 'NoSuchKey');
});

// The SDK's own multipart upload, with parts small enough to make three:
// the ETag is the MD5 of the parts' MD5s with their count, and the CRC-64
// is the whole object's, as a single PUT of the same bytes gets it.
test('multipartUpload puts an object in parts as the service does', async () => {
  const oss = client();
  const partSize = 100 * 1024;
  const body = crypto.randomBytes(2 * partSize + 12345);
  const key = 'parts/in parts 文件.bin';
  const partMd5s = [];
  for (let start = 0; start < body.length; start += partSize) {
    partMd5s.push(crypto.createHash('md5').update(body.subarray(start, start + partSize)).digest());
  }
  const etag = `"${crypto.createHash('md5').update(Buffer.concat(partMd5s)).digest('hex').toUpperCase()}-3"`;

  const done = await oss.multipartUpload(key, body, { partSize, parallel: 2 });
  assert.equal(done.res.status, 200);
  assert.equal(done.etag, etag);

  const got = await oss.get(key);
  assert.deepEqual(got.content, body);
  assert.equal(got.res.headers.etag, etag);
  assert.equal(got.res.headers['x-oss-object-type'], 'Multipart');
  const single = await oss.put('parts/in one piece.bin', body);
  assert.equal(got.res.headers['x-oss-hash-crc64ecma'], single.res.headers['x-oss-hash-crc64ecma']);
  const listed = await oss.list({ prefix: 'parts/in parts' });
  assert.equal(listed.objects.length, 1);
  assert.equal(listed.objects[0].etag, etag);
  assert.equal(listed.objects[0].type, 'Multipart');
  assert.equal((await oss.listUploads({ prefix: 'parts/' })).uploads.length, 0);
});

test('an upload begun and aborted is listed, then gone', async () => {
  const oss = client();
  const key = 'parts/aborted.bin';
  const { uploadId } = await oss.initMultipartUpload(key);
  const piece = crypto.randomBytes(1000);
  const part = await oss.uploadPart(key, uploadId, 1, piece, 0, piece.length);
  assert.equal(part.etag, `"${crypto.createHash('md5').update(piece).digest('hex').toUpperCase()}"`);

  const uploads = await oss.listUploads({ prefix: 'parts/' });
  assert.deepEqual(uploads.uploads.map(u => [u.name, u.uploadId]), [[key, uploadId]]);
  const parts = await oss.listParts(key, uploadId);
  // One part comes as an object, not a list of one (xml2js).
  const listedParts = [].concat(parts.parts);
  assert.deepEqual(listedParts.map(p => [Number(p.PartNumber), Number(p.Size), p.ETag]), [[1, 1000, part.etag]]);

  const aborted = await oss.abortMultipartUpload(key, uploadId);
  assert.equal(aborted.res.status, 204);
  assert.equal((await oss.listUploads({ prefix: 'parts/' })).uploads.length, 0);
  const err = await rejection(oss.listParts(key, uploadId));
  assert.equal(err.code, 'NoSuchUpload');
});

test('list pages through more than 1000 objects', async () => {
  const oss = client();
  const count = 1005;
  const names = Array.from({ length: count }, (_, i) => `many/${String(i).padStart(5, '0')}.txt`);

  // A bounded pool: quick, without opening a thousand connections at once.
  let next = 0;
  const worker = async () => {
    while (next < names.length) {
      const name = names[next++];
      await oss.put(name, Buffer.from(name));
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));

  const listed = [];
  const pages = [];
  let marker;
  for (;;) {
    // No marker at all on the first page: with version 4 the SDK signs an
    // undefined one as absent but sends it as "marker=", which the service
    // refuses as well.
    const page = await oss.list({ prefix: 'many/', 'max-keys': 1000, ...(marker ? { marker } : {}) });
    pages.push(page);
    listed.push(...(page.objects || []));
    if (!page.isTruncated) break;
    marker = page.nextMarker;
  }
  assert.equal(pages.length, 2);
  assert.equal(pages[0].objects.length, 1000);
  assert.equal(pages[0].nextMarker, names[999]);
  assert.equal(pages[1].objects.length, count - 1000);
  assert.deepEqual(listed.map(o => o.name), names);

  const first = listed[0];
  const md5 = crypto.createHash('md5').update(names[0]).digest('hex').toUpperCase();
  assert.equal(first.etag, `"${md5}"`);
  assert.equal(first.size, Buffer.byteLength(names[0]));
  assert.equal(first.type, 'Normal');
  assert.equal(first.storageClass, 'Standard');
  assert.ok(first.owner && first.owner.id, 'every listed object names its owner');
  assert.ok(!Number.isNaN(Date.parse(first.lastModified)));
});

test('a wrong secret gets SignatureDoesNotMatch', async () => {
  const oss = client({ accessKeySecret: 'not-the-secret' });
  const err = await rejection(oss.get('anything.txt'));
  assert.equal(err.status, 403);
  assert.equal(err.code, 'SignatureDoesNotMatch');
  assert.match(err.requestId, /^[0-9A-F]{24}$/);
  assert.equal(err.hostId, 'test-bucket.oss-cn-hangzhou.aliyuncs.com');
});

test('an unknown AccessKey ID gets InvalidAccessKeyId', async () => {
  const err = await rejection(client({ accessKeyId: 'LTAIunknown' }).list({ 'max-keys': 1 }));
  assert.equal(err.status, 403);
  assert.equal(err.code, 'InvalidAccessKeyId');
});

test('a missing object gets NoSuchKey', async () => {
  const err = await rejection(client().get('does/not/exist.bin'));
  assert.equal(err.status, 404);
  assert.equal(err.code, 'NoSuchKey');
});

test('a bucket the server does not have gets NoSuchBucket', async () => {
  const err = await rejection(client({ bucket: 'no-such-bucket' }).list({ 'max-keys': 1 }));
  assert.equal(err.status, 404);
  assert.equal(err.code, 'NoSuchBucket');
});

test('a body that does not match Content-MD5 gets InvalidDigest', async () => {
  const oss = client();
  const err = await rejection(
    oss.put('digest.txt', Buffer.from('actual body'), {
      headers: { 'Content-MD5': crypto.createHash('md5').update('another body').digest('base64') }
    })
  );
  assert.equal(err.status, 400);
  assert.equal(err.code, 'InvalidDigest');
});

test('a credential scope naming another region than the bucket\'s gets InvalidArgument', async () => {
  const err = await rejection(client({ region: 'oss-cn-beijing' }).list({ 'max-keys': 1 }));
  assert.equal(err.status, 400);
  assert.equal(err.code, 'InvalidArgument');
  assert.equal(err.ecCode, '0002-00000228');
});

test('a request time more than 15 minutes off gets RequestTimeTooSkewed', async () => {
  const err = await rejection(client({ amendTimeSkewed: -16 * 60 * 1000 }).get('anything.txt'));
  assert.equal(err.status, 403);
  assert.equal(err.code, 'RequestTimeTooSkewed');
  // 14 minutes off is within the window.
  const ok = await client({ amendTimeSkewed: 14 * 60 * 1000 }).list({ 'max-keys': 1 });
  assert.equal(ok.res.status, 200);
});

// The server still takes the older signature unless told otherwise.
test('signature version 1 is still accepted, and still checked', async () => {
  const v1 = client({ authorizationV4: false });
  const put = await v1.put('v1/old client.txt', Buffer.from('signed with version 1'));
  assert.equal(put.res.status, 200);
  const got = await v1.get('v1/old client.txt');
  assert.equal(got.content.toString(), 'signed with version 1');
  const err = await rejection(client({ authorizationV4: false, accessKeySecret: 'not-the-secret' }).get('x'));
  assert.equal(err.code, 'SignatureDoesNotMatch');
});

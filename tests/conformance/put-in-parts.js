'use strict';
// Puts a local file into a bucket of a running local OSS server with
// ali-oss's own multipartUpload, as another tool of the service would: the
// program's tests then meet an object made in parts by the SDK, not by us.
// Usage: node put-in-parts.js <endpoint> <access key id> <secret> <bucket> <key> <file> <part size>
// Prints the ETag the service gave the object. For an https endpoint the
// test CA comes in through NODE_EXTRA_CA_CERTS.

const OSS = require('ali-oss');

async function main() {
  const [endpoint, accessKeyId, accessKeySecret, bucket, key, file, partSize] = process.argv.slice(2);
  const client = new OSS({
    endpoint,
    bucket,
    region: 'oss-cn-hangzhou',
    accessKeyId,
    accessKeySecret,
    authorizationV4: true,
    timeout: 20000
  });
  const done = await client.multipartUpload(key, file, { partSize: Number(partSize), parallel: 2 });
  process.stdout.write(`${done.etag}\n`);
}

main().catch(err => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});

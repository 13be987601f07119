#!/usr/bin/env node
'use strict';
// Prints the OSS signatures that Alibaba Cloud's Node.js SDK (ali-oss,
// lib/common/signUtils.js) computes, so a test of another client can
// compare its own signature with the SDK's.
//
// Input: JSON, as the first command-line argument or, without one, on
// standard input. Either one object or an array of objects, each one of:
//
// * Signature version 1 (buildCanonicalString and computeSignature):
//   {"secret": "...", "verb": "PUT", "contentMd5": "...", "contentType": "...",
//    "date": "Tue, 05 Mar 2024 08:09:10 GMT", "resource": "/bucket/key"}
//   contentMd5 and contentType may be empty or left out; resource is the
//   canonical resource with the raw (not percent-encoded) UTF-8 key,
//   "/bucket/" for a request on the bucket. The date takes the place of the
//   Date header in the string to sign and no x-oss-* header is signed, as for
//   a client that sends Date and no x-oss-* headers. Output: the signature
//   (standard Base64, 28 characters).
//
// * Signature version 4 (authorizationV4):
//   {"version": 4, "accessKeyId": "...", "secret": "...", "region": "cn-hangzhou",
//    "verb": "GET", "bucket": "b", "key": "docs/a b.txt", "timestamp": "20240305T080910Z",
//    "query": {"prefix": "a", "marker": ""}, "headers": {"Content-Type": "text/plain"},
//    "additionalHeaders": ["host"]}
//   key, query, headers and additionalHeaders may be left out. x-oss-date
//   (the timestamp) and x-oss-content-sha256 (UNSIGNED-PAYLOAD) are added to
//   the headers. A query parameter with an empty value is signed as its name
//   alone, as the service's documentation of version 4 says. Output: the
//   whole Authorization header's value.
//
// One line per input, in the same order. With --string-to-sign, the string
// that was signed (version 1) or the canonical request (version 4) is
// printed as JSON (one JSON string per line) instead. Exit status 2 on
// malformed input.

const signUtils = require('ali-oss/lib/common/signUtils.js');

function stringToSign(input) {
  const headers = {};
  if (input.contentMd5) headers['content-md5'] = input.contentMd5;
  if (input.contentType) headers['content-type'] = input.contentType;
  // The fourth argument ("expires") stands in for the date line.
  return signUtils.buildCanonicalString(input.verb, input.resource, { headers }, input.date);
}

function signature(input) {
  for (const field of ['verb', 'date', 'resource']) {
    if (typeof input[field] !== 'string' || input[field] === '') throw new Error(`"${field}" is missing`);
  }
  return signUtils.computeSignature(input.secret || '', stringToSign(input));
}

function v4Request(input) {
  for (const field of ['accessKeyId', 'region', 'verb', 'bucket', 'timestamp']) {
    if (typeof input[field] !== 'string' || input[field] === '') throw new Error(`"${field}" is missing`);
  }
  const headers = {
    ...(input.headers || {}),
    'x-oss-date': input.timestamp,
    'x-oss-content-sha256': 'UNSIGNED-PAYLOAD'
  };
  const queries = {};
  for (const [name, value] of Object.entries(input.query || {})) queries[name] = value === '' ? null : value;
  return { headers, queries };
}

function authorizationV4(input) {
  return signUtils.authorizationV4(
    input.accessKeyId,
    input.secret || '',
    input.region,
    input.verb,
    v4Request(input),
    input.bucket,
    input.key || undefined,
    input.additionalHeaders
  );
}

function canonicalRequestV4(input) {
  return signUtils.getCanonicalRequest(
    input.verb,
    v4Request(input),
    input.bucket,
    input.key || undefined,
    signUtils.fixAdditionalHeaders(input.additionalHeaders)
  );
}

function main(text, showStringToSign) {
  const parsed = JSON.parse(text);
  const inputs = Array.isArray(parsed) ? parsed : [parsed];
  for (const input of inputs) {
    let line;
    if (input.version === 4) line = showStringToSign ? JSON.stringify(canonicalRequestV4(input)) : authorizationV4(input);
    else line = showStringToSign ? JSON.stringify(stringToSign(input)) : signature(input);
    process.stdout.write(`${line}\n`);
  }
}

if (require.main === module) {
  const args = process.argv.slice(2);
  const showStringToSign = args.includes('--string-to-sign');
  const json = args.find(a => a !== '--string-to-sign');
  const run = text => {
    try {
      main(text, showStringToSign);
    } catch (err) {
      process.stderr.write(`sign.js: ${err.message}\n`);
      process.exit(2);
    }
  };
  if (json !== undefined) {
    run(json);
  } else {
    let text = '';
    process.stdin.setEncoding('utf8');
    process.stdin.on('data', chunk => (text += chunk));
    process.stdin.on('end', () => run(text));
  }
}

module.exports = { signature, stringToSign, authorizationV4, canonicalRequestV4 };

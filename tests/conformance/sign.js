#!/usr/bin/env node
'use strict';
// Prints the OSS signature version 1 that Alibaba Cloud's Node.js SDK
// (ali-oss, lib/common/signUtils.js: buildCanonicalString and
// computeSignature) computes, so a test of another client can compare its
// own signature with the SDK's.
//
// Input: JSON, as the first command-line argument or, without one, on
// standard input. Either one object
//   {"secret": "...", "verb": "PUT", "contentMd5": "...", "contentType": "...",
//    "date": "Tue, 05 Mar 2024 08:09:10 GMT", "resource": "/bucket/key"}
// or an array of such objects. contentMd5 and contentType may be empty or
// left out; resource is the canonical resource with the raw (not
// percent-encoded) UTF-8 key, "/bucket/" for a request on the bucket.
// The date takes the place of the Date header in the string to sign and no
// x-oss-* header is signed, as for a client that sends Date and no x-oss-*
// headers.
//
// Output: for an object, its signature (standard Base64, 28 characters) on
// one line; for an array, one signature per line in the same order. With
// --string-to-sign, the string that was signed is printed as JSON (one
// JSON string per line) instead. Exit status 2 on malformed input.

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

function main(text, showStringToSign) {
  const parsed = JSON.parse(text);
  const inputs = Array.isArray(parsed) ? parsed : [parsed];
  for (const input of inputs) {
    process.stdout.write(`${showStringToSign ? JSON.stringify(stringToSign(input)) : signature(input)}\n`);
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

module.exports = { signature, stringToSign };

// Starts the S3-compatible test server on 127.0.0.1 with one bucket and one key pair that it
// checks (the built-in key pair is revoked), and writes the port it got into a file.
// Usage: node s3rver.js <module dir> <data dir> <bucket> <access key> <secret> <port file>
'use strict';
const fs = require('fs');
const path = require('path');
const [moduleDir, dataDir, bucket, accessKey, secretKey, portFile] = process.argv.slice(2);
const S3rver = require(path.join(moduleDir, 'node_modules/@20minutes/s3rver'));
const AWSAccount = require(path.join(moduleDir, 'node_modules/@20minutes/s3rver/lib/models/account'));

AWSAccount.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
AWSAccount.DUMMY_ACCOUNT.createKeyPair(accessKey, secretKey);

const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory: dataDir,
  configureBuckets: [{ name: bucket, configs: [] }],
});
server.run().then(({ port }) => {
  fs.writeFileSync(portFile + '.tmp', String(port));
  fs.renameSync(portFile + '.tmp', portFile);
}, (err) => {
  console.error('s3rver: ' + err.message);
  process.exit(1);
});
const stop = () => server.close().finally(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

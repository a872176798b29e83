// The page's built-in deployment values must be the ones in deploy/deployment.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

test('DEPLOY in the page equals the three page values of deploy/deployment.json', async () => {
  const page = await readFile(path.join(REPO_ROOT, 'src/page/deploy.js'), 'utf8');
  const deployment = JSON.parse(await readFile(path.join(REPO_ROOT, 'deploy/deployment.json'), 'utf8'));
  const lines = page.split('\n').filter((line) => line.includes('/*deploy*/'));
  assert.equal(lines.length, 1, 'exactly one DEPLOY line');
  const match = lines[0].match(/^\s*const DEPLOY = \/\*deploy\*\/(.*)\/\*end-deploy\*\/;$/);
  assert.ok(match, 'DEPLOY line has the form the build rewrites');
  assert.deepEqual(JSON.parse(match[1]), {
    crewServer: deployment.crewServer,
    homepage: deployment.homepage,
    tokenPrefix: deployment.tokenPrefix,
  });
});

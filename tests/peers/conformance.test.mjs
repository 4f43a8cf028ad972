// The MCP conformance suite's server scenarios against hosted mode. Each scenario runs the
// suite's own CLI against a server started here; every check it records must succeed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { repoRoot, startHosted } from '../integration/lib/harness.mjs';

const CLI = path.join(repoRoot, 'tests/node_modules/@modelcontextprotocol/conformance/dist/index.js');

// Runs one server scenario; resolves with { code, output, checks } where checks is the
// scenario's checks.json.
async function runScenario(url, scenario) {
  const outDir = await fs.mkdtemp(path.join(os.tmpdir(), 'zolva-conformance-'));
  try {
    const child = spawn(process.execPath, [CLI, 'server', '--url', url, '--scenario', scenario, '-o', outDir], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    const code = await new Promise((resolve) => child.on('close', resolve));
    clearTimeout(timer);
    const files = await fs.readdir(outDir, { recursive: true });
    const checksFile = files.find((f) => f.endsWith('checks.json'));
    assert.ok(checksFile, `scenario ${scenario} wrote no checks.json (exit ${code}):\n${output}`);
    const checks = JSON.parse(await fs.readFile(path.join(outDir, checksFile), 'utf8'));
    return { code, output, checks };
  } finally {
    await fs.rm(outDir, { recursive: true, force: true });
  }
}

function describeFailures(checks) {
  return checks
    .filter((c) => c.status !== 'SUCCESS')
    .map((c) => `${c.id}: ${c.status} ${c.errorMessage ?? ''} ${JSON.stringify(c.details ?? {})}`)
    .join('\n');
}

describe('conformance server scenarios (hosted mode, default Host list)', { concurrency: true }, () => {
  let server;
  before(async () => { server = await startHosted(); });
  after(async () => { await server?.stop(); });

  const scenarios = [
    { scenario: 'server-initialize', ids: ['server-initialize'] },
    { scenario: 'ping', ids: ['ping'] },
    { scenario: 'tools-list', ids: ['tools-list'] },
    {
      scenario: 'dns-rebinding-protection',
      ids: ['localhost-host-rebinding-rejected', 'localhost-host-valid-accepted'],
      // The checks passed for the right reason: a refusal by the Host check, then a real answer.
      inspect(byId) {
        assert.equal(byId['localhost-host-rebinding-rejected'].details.statusCode, 403);
        const accepted = byId['localhost-host-valid-accepted'].details;
        assert.equal(accepted.statusCode, 200);
        assert.equal(accepted.body.result.serverInfo.name, 'zolva');
      },
    },
  ];
  for (const { scenario, ids, inspect } of scenarios) {
    test(scenario, async () => {
      const { code, output, checks } = await runScenario(server.url, scenario);
      assert.equal(describeFailures(checks), '', output);
      assert.deepEqual(checks.map((c) => c.id).sort(), [...ids].sort());
      assert.equal(code, 0, output);
      inspect?.(Object.fromEntries(checks.map((c) => [c.id, c])));
    });
  }
});

describe('conformance rebinding scenario without a Host list', () => {
  // A blank ZOLVA_HTTP_HOSTS empties the allowed list, so any Host passes: the scenario must
  // notice, which shows that the passing run above is not vacuous.
  let server;
  before(async () => { server = await startHosted({ ZOLVA_HTTP_HOSTS: ' , ' }); });
  after(async () => { await server?.stop(); });

  test('dns-rebinding-protection reports the foreign Host as accepted', async () => {
    const { code, checks } = await runScenario(server.url, 'dns-rebinding-protection');
    const byId = Object.fromEntries(checks.map((c) => [c.id, c]));
    assert.equal(byId['localhost-host-rebinding-rejected'].status, 'FAILURE');
    assert.equal(byId['localhost-host-rebinding-rejected'].details.statusCode, 200);
    assert.equal(byId['localhost-host-valid-accepted'].status, 'SUCCESS');
    assert.equal(code, 1);
  });
});

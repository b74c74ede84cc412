// Scenario files for the stand-in build engine and game, rewritten between runs while one
// launcher keeps running (each stand-in reads its file when it starts).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';

export function use_scenarios() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tavo-e2e-scenarios-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  return use_scenarios_in(folder);
}

// The same in a folder the caller owns.
export function use_scenarios_in(folder) {
  const engine = path.join(folder, 'engine.json');
  const game = path.join(folder, 'game.json');
  writeFileSync(engine, JSON.stringify({ actions: [{ build: true }] }));
  writeFileSync(game, JSON.stringify({}));
  let gates = 0;
  return {
    folder,
    env: { TAVO_STANDIN_SCENARIO: engine, TAVO_STANDIN_GAME_SCENARIO: game },
    engine: (scenario) => writeFileSync(engine, JSON.stringify(scenario)),
    game: (scenario) => writeFileSync(game, JSON.stringify(scenario)),
    // A new gate for the engine's `wait_for` action: the engine goes on once `open()` has run,
    // so what it writes after the gate comes when the test says, not when the engine is quick.
    gate() {
      const file = path.join(folder, `gate-${++gates}`);
      return { action: { wait_for: file }, open: () => writeFile(file, '') };
    },
  };
}

// The clean-up tab on a real play folder: the categories in their order with their sizes, the
// unpacked .nup copy blocked because the game's data is read from it, and a removal of two
// categories, refused once and then accepted.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { exists, make_dump, write_supported_builds } from './support/fixtures.mjs';
import { toast_with } from './support/page_helpers.mjs';
import { use_page } from './support/session.mjs';

async function file_of(file, bytes) {
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, Buffer.alloc(bytes, 1));
}

describe('clean-up tab', () => {
  let play;
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'clean' },
    prepare: async (launcher) => {
      play = launcher.exe_dir;
      await write_supported_builds(play);
      // The dump is the unpacked .nup copy itself, so that folder is in use.
      await make_dump(path.join(play, 'nup_dump'));
      await file_of(path.join(play, 'build', 'obj', 'unit.o'), 3 * 1024 * 1024);
      await file_of(path.join(play, 'work', 'logs', 'run.log'), 2048);
      await file_of(path.join(play, 'shader_cache', 'spirv', 'a.bin'), 1536 * 1024);
      await launcher.write_settings({ dump_dir: path.join(play, 'nup_dump') });
    },
    ready: '#clean-list',
  });
  const page = () => session.page;
  const rows = () =>
    page()
      .locator('#clean-list .clean-row')
      .evaluateAll((list) =>
        list.map((row) => ({
          id: row.dataset.id,
          name: row.querySelector('.row-title').textContent,
          text: row.querySelector('.row-meta').textContent,
          size: row.querySelector('.row-size').textContent,
          disabled: row.querySelector('input').disabled,
        })),
      );

  test('lists the categories in order, the .nup copy blocked', async () => {
    const listed = await rows();
    assert.deepEqual(
      listed.map(({ id, disabled }) => [id, disabled]),
      [
        ['build', false],
        ['nup', true],
        ['logs', false],
        ['shaders', false],
      ],
    );
    const nup = listed[1];
    assert.equal(nup.name, 'Unpacked .nup copy');
    assert.equal(nup.text, 'In use: the game reads its data from this folder.');
    assert.equal(listed[0].size, '3.0 MB');
    assert.equal(listed[2].text, 'Logs, crash dumps and problem reports.');
    assert.equal(await page().locator('#clean-run').isDisabled(), true);
  });

  test('picking shaders then logs asks for them in that order; Cancel removes nothing', async () => {
    await page().check('[data-pick="shaders"]');
    await page().check('[data-pick="logs"]');
    assert.equal(await page().locator('#clean-run').textContent(), 'Remove selected (1.5 MB)');
    await page().click('#clean-run');
    await page().locator('#confirm-dialog').waitFor();
    assert.equal(
      await page().locator('#confirm-text').textContent(),
      'Remove Shader cache, Logs and crash files? This cannot be undone.',
    );
    assert.equal(await page().locator('#confirm-ok').textContent(), 'Remove');
    await page().click('#confirm-cancel');
    assert.equal(await exists(path.join(play, 'shader_cache')), true);
    assert.equal(await exists(path.join(play, 'work', 'logs')), true);
  });

  test('accepted, the two are removed, the freed size is shown and the list is read again', async () => {
    await page().click('#clean-run');
    await page().click('#confirm-ok');
    assert.match(await toast_with(page(), '1.5 MB freed.'), /\bok\b/);
    await page().waitForFunction(() => document.querySelectorAll('#clean-list .clean-row').length === 2);
    assert.deepEqual((await rows()).map(({ id }) => id), ['build', 'nup']);
    assert.equal(await exists(path.join(play, 'shader_cache')), false);
    assert.equal(await exists(path.join(play, 'work', 'logs')), false);
    assert.equal(await exists(path.join(play, 'nup_dump', 'romfs')), true);
    assert.equal(await page().locator('#clean-run').isDisabled(), true, 'the picks were cleared');
  });

  test('Look again reads the list under the busy lock', async () => {
    await file_of(path.join(play, 'work', 'logs', 'again.log'), 100);
    await page().click('#clean-rescan');
    await page().waitForFunction(() => document.querySelectorAll('#clean-list .clean-row').length === 3);
    assert.deepEqual((await rows()).map(({ id }) => id), ['build', 'nup', 'logs']);
  });
});

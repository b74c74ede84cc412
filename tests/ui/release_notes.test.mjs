// Release notes from the network turned into the page's few marks, everything else as text.
import test from 'node:test';
import assert from 'node:assert/strict';

import { render_release_notes } from '../../ui/src/update/release_notes.js';

test('render_release_notes', () => {
  for (const [notes, markup, what] of [
    ['Intro\n\n## What\'s new\n- one', '<p><b>What&#39;s new</b></p><ul><li>one</li></ul>', 'from the heading on'],
    ['Intro\n**Changes:**\n* a', '<p><b>Changes:</b></p><ul><li>a</li></ul>', 'bold start word'],
    ['Newer things\nsecond', '<p>Newer things</p><p>second</p>', 'no match starts at the first line'],
    ['Intro\nNew: x', '<p>New: x</p>', '"new" followed by a word boundary'],
    ['- a\n\n- b\ntext', '<ul><li>a</li></ul><ul><li>b</li></ul><p>text</p>', 'an empty line ends a list'],
    ['-no blank\n*also', '<p>-no blank</p><p>*also</p>', 'an item needs a blank after its mark'],
    ['#tag', '<p>#tag</p>', 'a heading needs a blank after its marks'],
    ['[<b>x</b>](javascript:alert%281%29) `<i>`', '<p>&lt;b&gt;x&lt;/b&gt; <code>&lt;i&gt;</code></p>', 'links keep their text, all escaped'],
    ['', '', 'nothing'],
  ]) {
    assert.equal(render_release_notes(notes).toString(), markup, what);
  }
});

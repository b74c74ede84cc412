// Builds the front end into the folder named on the command line:
//   node build.mjs <out dir>
// gives <out>/index.html, <out>/icon.png, <out>/assets/index-<hash>.js and
// <out>/assets/index-<hash>.css. The page in ui/index.html names the sources (/src/main.js,
// /src/style.css); the built page names the hashed files instead.
import { build } from 'esbuild';
import { copyFile, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

const SOURCES = [
  { entry: 'src/main.js', placeholder: '/src/main.js' },
  { entry: 'src/style.css', placeholder: '/src/style.css' },
];

async function bundle(outDir, entry) {
  const result = await build({
    absWorkingDir: here,
    entryPoints: { index: entry },
    entryNames: '[name]-[hash]',
    outdir: path.join(outDir, 'assets'),
    bundle: true,
    format: 'esm',
    target: ['chrome110', 'safari16'],
    minify: true,
    legalComments: 'none',
    charset: 'utf8',
    metafile: true,
    logLevel: 'warning',
  });
  const outputs = Object.keys(result.metafile.outputs);
  if (outputs.length !== 1) throw new Error(`${entry} gave ${outputs.length} output files instead of one`);
  return '/' + path.relative(outDir, path.resolve(here, outputs[0])).split(path.sep).join('/');
}

// Earlier builds' hashed files would otherwise pile up beside the new ones.
async function clearAssets(outDir) {
  const assets = path.join(outDir, 'assets');
  let names = [];
  try {
    names = await readdir(assets);
  } catch {
    return;
  }
  await Promise.all(
    names.filter((n) => /^index-[A-Za-z0-9_-]+\.(js|css)$/.test(n)).map((n) => rm(path.join(assets, n))),
  );
}

async function main() {
  const target = process.argv[2];
  if (!target) {
    console.error('usage: node build.mjs <out dir>');
    process.exit(2);
  }
  const outDir = path.resolve(target);
  await mkdir(outDir, { recursive: true });
  await clearAssets(outDir);

  let page = await readFile(path.join(here, 'index.html'), 'utf8');
  for (const source of SOURCES) {
    const built = await bundle(outDir, source.entry);
    const quoted = `"${source.placeholder}"`;
    if (page.split(quoted).length !== 2) throw new Error(`index.html must name ${source.placeholder} exactly once`);
    page = page.replace(quoted, `"${built}"`);
  }
  await writeFile(path.join(outDir, 'index.html'), page);
  await copyFile(path.join(here, 'icon.png'), path.join(outDir, 'icon.png'));
}

main().catch((error) => {
  console.error(`front-end build failed: ${error.message}`);
  process.exit(1);
});

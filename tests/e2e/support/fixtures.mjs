// Game files for the browser tests: dumps in the layout the dump scan reads, .nup packages in
// the layout the unpacker reads, the supported-builds list and language packs, and whether a
// file is there.
import { access, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

export const BUILD_ID = '0123456789ABCDEF0123456789ABCDEF01234567';
export const ADDON_ID = '0100F2C0115B7001';

// Whether the file or folder exists.
export const exists = (file) =>
  access(file).then(
    () => true,
    () => false,
  );

const MODULES = ['main', 'sdk', 'subsdk0', 'subsdk1', 'subsdk2', 'subsdk3', 'rtld'];

// The main module's first bytes: "NSO0" and the build id at 0x40.
function main_module(build_id) {
  const bytes = Buffer.alloc(256);
  bytes.write('NSO0', 0, 'latin1');
  Buffer.from(build_id, 'hex').copy(bytes, 0x40);
  return bytes;
}

// The builds the install supports: <repo>/tavo/supported_builds.txt.
export async function write_supported_builds(repo, builds = [[BUILD_ID, '1.0.2']]) {
  await mkdir(path.join(repo, 'tavo'), { recursive: true });
  await writeFile(
    path.join(repo, 'tavo', 'supported_builds.txt'),
    ['# builds this recomp supports', ...builds.map(([id, label]) => `${id} ${label}`)].join('\n') + '\n',
  );
}

// A dump folder: exefs/ with the seven modules, romfs/ and, unless `addon` is false, the add-on.
export async function make_dump(folder, { build_id = BUILD_ID, addon = true } = {}) {
  await mkdir(path.join(folder, 'exefs'), { recursive: true });
  for (const name of MODULES) {
    await writeFile(path.join(folder, 'exefs', name), name === 'main' ? main_module(build_id) : Buffer.from(name));
  }
  await mkdir(path.join(folder, 'romfs'), { recursive: true });
  await writeFile(path.join(folder, 'romfs', 'data.bin'), Buffer.alloc(64, 7));
  if (addon) {
    await mkdir(path.join(folder, 'dlc', ADDON_ID, 'romfs'), { recursive: true });
    await writeFile(path.join(folder, 'dlc', ADDON_ID, 'romfs', 'extra.bin'), Buffer.alloc(32, 9));
  }
  return folder;
}

// A .nup package of a base game (the seven modules and `romfs_files` files of `file_size`
// bytes, stored plain) and the add-on: enough files that the unpacker reports progress.
export async function make_nup(file, { build_id = BUILD_ID, romfs_files = 12, file_size = 64 * 1024 } = {}) {
  const folders = []; // {name, children: [entry]} with entries {folder: index} or {file: index}
  const files = []; // {name, data}
  const strings = [];
  let string_size = 0;
  const name_ref = (name) => {
    const bytes = Buffer.from(name, 'utf8');
    const ref = { offset: string_size, length: bytes.length };
    strings.push(bytes);
    string_size += bytes.length;
    return ref;
  };
  const folder = (name, children) => folders.push({ name: name_ref(name), children }) - 1;
  const file_entry = (name, data) => ({ file: files.push({ name: name_ref(name), data }) - 1 });

  const exefs = folder(
    'exefs',
    MODULES.map((name) => file_entry(name, name === 'main' ? main_module(build_id) : Buffer.from(name))),
  );
  const romfs = folder(
    'romfs',
    Array.from({ length: romfs_files }, (_, i) => file_entry(`part${String(i).padStart(2, '0')}.bin`, Buffer.alloc(file_size, i))),
  );
  const base_root = folder('', [{ folder: exefs }, { folder: romfs }]);
  const addon_romfs = folder('romfs', [file_entry('extra.bin', Buffer.alloc(file_size, 0xaa))]);
  const addon_root = folder('', [{ folder: addon_romfs }]);
  const contents = [
    { title: 0x0100f2c0115b6000n, root: base_root, exefs, romfs, kind: 0 },
    { title: BigInt('0x' + ADDON_ID), root: addon_root, exefs: 0xffffffff, romfs: addon_romfs, kind: 2 },
  ];

  // File data right after the header, then the table of contents.
  const data = [];
  let offset = 128;
  for (const entry of files) {
    entry.offset = offset;
    data.push(entry.data);
    offset += entry.data.length;
  }
  const toc_offset = offset;
  const children = [];
  for (const f of folders) {
    f.first = children.length;
    for (const child of f.children) children.push('folder' in child ? child.folder : folders.length + child.file);
  }
  const records_end = 48 + 64 * contents.length + 24 * folders.length + 80 * files.length;
  const string_offset = records_end + 4 * children.length;
  const toc = Buffer.alloc(string_offset + string_size);
  toc.write('TOC\x01', 0, 'latin1');
  toc.writeUInt32LE(contents.length, 4);
  toc.writeBigUInt64LE(BigInt(folders.length), 8);
  toc.writeBigUInt64LE(BigInt(files.length), 16);
  toc.writeBigUInt64LE(BigInt(string_offset), 24);
  toc.writeBigUInt64LE(BigInt(string_size), 32);
  let at = 48;
  for (const c of contents) {
    toc.writeBigUInt64LE(c.title, at);
    toc.writeUInt32LE(c.root, at + 8);
    toc.writeUInt32LE(c.exefs, at + 12);
    toc.writeUInt32LE(c.romfs, at + 16);
    toc.writeUInt32LE(0, at + 20);
    toc.writeUInt8(c.kind, at + 24);
    at += 64;
  }
  for (const f of folders) {
    toc.writeUInt32LE(f.name.offset, at);
    toc.writeUInt32LE(f.name.length, at + 4);
    toc.writeUInt32LE(f.first, at + 8);
    toc.writeUInt32LE(f.children.length, at + 12);
    at += 24;
  }
  for (const entry of files) {
    toc.writeUInt32LE(entry.name.offset, at);
    toc.writeUInt32LE(entry.name.length, at + 4);
    toc.writeBigUInt64LE(BigInt(entry.data.length), at + 8);
    toc.writeBigUInt64LE(BigInt(entry.offset), at + 16);
    toc.writeBigUInt64LE(BigInt(entry.data.length), at + 24);
    toc.writeUInt8(0, at + 64);
    at += 80;
  }
  for (const child of children) {
    toc.writeUInt32LE(child, at);
    at += 4;
  }
  Buffer.concat(strings).copy(toc, string_offset);

  const size = toc_offset + toc.length;
  const header = Buffer.alloc(128);
  header.write('NUP\x01', 0, 'latin1');
  header.writeBigUInt64LE(BigInt(toc_offset), 8);
  header.writeBigUInt64LE(BigInt(toc.length), 16);
  header.writeBigUInt64LE(BigInt(size), 64);
  header.writeUInt32LE(0, 76);
  Buffer.from('00112233445566778899aabbccddeeff', 'hex').copy(header, 80);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, Buffer.concat([header, ...data, toc]));
  return file;
}

// A language pack beside the launcher: <exe dir>/locales/<code>.json.
export async function write_language_pack(exe_dir, pack) {
  await mkdir(path.join(exe_dir, 'locales'), { recursive: true });
  await writeFile(path.join(exe_dir, 'locales', `${pack.code}.json`), JSON.stringify(pack, null, 2));
}

// The `prepare` of a release package whose settings name a supported dump written at `dump`
// (with `settings` over the dump's), then `then(launcher)` for what a test adds.
export function release_with_dump(dump, { settings = { dump_dir: dump }, then } = {}) {
  return async (launcher) => {
    await write_supported_builds(launcher.exe_dir);
    await make_dump(dump);
    await launcher.write_settings(settings);
    await then?.(launcher);
  };
}

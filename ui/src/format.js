// Sizes and times as the pages show them.

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

export function format_size(bytes) {
  const value = Number(bytes) || 0;
  if (value >= GIB) return `${(value / GIB).toFixed(1)} GB`;
  if (value >= MIB) return `${(value / MIB).toFixed(1)} MB`;
  if (value <= 0) return '0 KB';
  return `${Math.max(1, Math.round(value / KIB))} KB`;
}

// Unix seconds as the user's locale writes a date and time, to the second (two backups made
// within a minute must not read alike); zero or missing gives "".
export function format_time(seconds) {
  const value = Number(seconds);
  if (!value) return '';
  return new Date(value * 1000).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'medium' });
}

// Whole gigabytes, for the folder rows of the game-files step.
export function whole_gigabytes(bytes) {
  return String(Math.round((Number(bytes) || 0) / GIB));
}

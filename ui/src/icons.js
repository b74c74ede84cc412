// Icons are written as <i data-lucide="name"> placeholders and drawn as inline SVG afterwards.
// Only the icons the pages use are bundled.
import {
  Archive,
  ArrowLeft,
  BrushCleaning,
  Check,
  ChevronDown,
  ChevronRight,
  ChevronUp,
  Circle,
  CircleAlert,
  CircleArrowUp,
  CircleCheck,
  CirclePause,
  CircleQuestionMark,
  CircleX,
  Download,
  FileArchive,
  FileText,
  Folder,
  FolderInput,
  FolderOpen,
  FolderSearch,
  Gamepad2,
  Gauge,
  GripVertical,
  Hammer,
  HardDrive,
  Info,
  Keyboard,
  Languages,
  ListChecks,
  LoaderCircle,
  Minus,
  Monitor,
  Mouse,
  Package,
  Play,
  Plus,
  RefreshCw,
  RotateCcw,
  RotateCw,
  Save,
  ScrollText,
  Settings,
  ShieldCheck,
  Sparkles,
  Terminal,
  Trash,
  TriangleAlert,
  Undo2,
  Volume2,
  Wrench,
  X,
  createElement,
} from 'lucide';

import { raw } from './html.js';

// Keyed by the kebab-case names the placeholders carry.
const ICONS = {
  play: Play,
  settings: Settings,
  'folder-open': FolderOpen,
  info: Info,
  'circle-check': CircleCheck,
  'circle-x': CircleX,
  'triangle-alert': TriangleAlert,
  'circle-alert': CircleAlert,
  'file-text': FileText,
  save: Save,
  'undo-2': Undo2,
  folder: Folder,
  monitor: Monitor,
  'volume-2': Volume2,
  mouse: Mouse,
  'gamepad-2': Gamepad2,
  'loader-circle': LoaderCircle,
  'folder-search': FolderSearch,
  wrench: Wrench,
  'shield-check': ShieldCheck,
  keyboard: Keyboard,
  'hard-drive': HardDrive,
  'file-archive': FileArchive,
  terminal: Terminal,
  'list-checks': ListChecks,
  hammer: Hammer,
  circle: Circle,
  sparkles: Sparkles,
  gauge: Gauge,
  download: Download,
  'refresh-cw': RefreshCw,
  'rotate-cw': RotateCw,
  'circle-arrow-up': CircleArrowUp,
  languages: Languages,
  package: Package,
  plus: Plus,
  'chevron-up': ChevronUp,
  'chevron-down': ChevronDown,
  'chevron-right': ChevronRight,
  'grip-vertical': GripVertical,
  minus: Minus,
  x: X,
  check: Check,
  'arrow-left': ArrowLeft,
  'scroll-text': ScrollText,
  archive: Archive,
  'rotate-ccw': RotateCcw,
  trash: Trash,
  'brush-cleaning': BrushCleaning,
  'folder-input': FolderInput,
  'circle-question-mark': CircleQuestionMark,
  'circle-pause': CirclePause,
};

// A placeholder for markup built as text; `cls` adds classes (`spin` turns it).
export function icon_tag(name, cls) {
  const extra = cls ? ` class="${cls}"` : '';
  return `<i data-lucide="${name}"${extra}></i>`;
}

// The same placeholder as markup for the `html` template tag.
export function icon(name, cls) {
  return raw(icon_tag(name, cls));
}

// Replaces every placeholder under `root` by its drawing; drawn icons are left as they are.
export function refresh_icons(root = document) {
  for (const placeholder of root.querySelectorAll('i[data-lucide]')) {
    const name = placeholder.getAttribute('data-lucide');
    const node = Object.hasOwn(ICONS, name) ? ICONS[name] : null;
    if (!node) {
      console.warn(`unknown icon ${name}`);
      continue;
    }
    const svg = createElement(node);
    svg.setAttribute('data-lucide', name);
    svg.setAttribute('aria-hidden', 'true');
    svg.classList.add('lucide', `lucide-${name}`);
    for (const cls of placeholder.classList) svg.classList.add(cls);
    placeholder.replaceWith(svg);
  }
}

// Writes the .ico and .icns containers from renders prepared by ./generate.
// Usage: node pack-icons.mjs <render dir> <out.ico> <out.icns>
// The render dir holds <size>.png and <size>.rgba (raw 8-bit RGBA, rows top-down).
//
// We write the containers ourselves because the order of the .ico images matters: the
// program takes the FIRST image as its 32 x 32 window icon, so 32 comes first.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const ICO_SIZES = [32, 16, 24, 48, 64, 256];
const ICNS_TYPES = [
  ['ic11', 32],
  ['ic12', 64],
  ['ic07', 128],
  ['ic08', 256],
  ['ic09', 512],
];

// Classic DIB entry: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the 1-bit AND
// mask (set where a pixel is fully transparent). Every Windows version reads these.
function dibEntry(rgba, size) {
  const pixelBytes = size * size * 4;
  const maskStride = Math.ceil(size / 32) * 4;
  const maskBytes = maskStride * size;
  const out = Buffer.alloc(40 + pixelBytes + maskBytes);
  out.writeUInt32LE(40, 0); // biSize
  out.writeInt32LE(size, 4); // biWidth
  out.writeInt32LE(size * 2, 8); // biHeight counts colour rows and mask rows
  out.writeUInt16LE(1, 12); // biPlanes
  out.writeUInt16LE(32, 14); // biBitCount
  out.writeUInt32LE(0, 16); // BI_RGB
  out.writeUInt32LE(pixelBytes + maskBytes, 20);
  for (let y = 0; y < size; y++) {
    const src = (size - 1 - y) * size * 4;
    const dst = 40 + y * size * 4;
    const maskRow = 40 + pixelBytes + y * maskStride;
    for (let x = 0; x < size; x++) {
      const s = src + x * 4;
      const d = dst + x * 4;
      out[d] = rgba[s + 2];
      out[d + 1] = rgba[s + 1];
      out[d + 2] = rgba[s];
      out[d + 3] = rgba[s + 3];
      if (rgba[s + 3] === 0) out[maskRow + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return out;
}

function buildIco(dir) {
  const images = ICO_SIZES.map((size) => {
    if (size === 256) return readFileSync(join(dir, '256.png')); // PNG, as Windows expects at 256
    const rgba = readFileSync(join(dir, `${size}.rgba`));
    if (rgba.length !== size * size * 4) throw new Error(`${size}.rgba has ${rgba.length} bytes`);
    return dibEntry(rgba, size);
  });
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((data, i) => {
    const size = ICO_SIZES[i];
    const e = 6 + 16 * i;
    header[e] = size === 256 ? 0 : size;
    header[e + 1] = size === 256 ? 0 : size;
    header[e + 2] = 0; // no palette
    header[e + 3] = 0;
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(data.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...images]);
}

function buildIcns(dir) {
  const chunks = ICNS_TYPES.map(([type, size]) => {
    const png = readFileSync(join(dir, `${size}.png`));
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(8 + png.length, 4);
    return Buffer.concat([head, png]);
  });
  const body = Buffer.concat(chunks);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(8 + body.length, 4);
  return Buffer.concat([head, body]);
}

const [dir, icoPath, icnsPath] = process.argv.slice(2);
if (!dir || !icoPath || !icnsPath) {
  console.error('usage: node pack-icons.mjs <render dir> <out.ico> <out.icns>');
  process.exit(2);
}
writeFileSync(icoPath, buildIco(dir));
writeFileSync(icnsPath, buildIcns(dir));

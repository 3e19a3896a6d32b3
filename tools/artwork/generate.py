#!/usr/bin/python3
"""Renders the panel picture and the knob atlas with POV-Ray, and a review sheet.

The geometry comes from editor/SculptedEditor.h (velmora::knobs, velmora::octaves), so the
pictures and the editor share one set of numbers. See README.md beside this file.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
HEADER = os.path.join(ROOT, "editor", "SculptedEditor.h")
RESOURCES = os.path.join(ROOT, "resources")
FONT_REGULAR = os.path.join(RESOURCES, "Satoshi-Regular.otf")
FONT_BOLD = os.path.join(RESOURCES, "Satoshi-Bold.otf")
FONT_TITLE = os.path.join(RESOURCES, "ClashDisplay-Bold.otf")

W, H = 1024, 640          # artwork band in panel pixels
PX = 2                    # picture pixels per panel pixel (panel and atlas alike)
FRAME = 224               # atlas frame size in atlas pixels
STEPS = 96                # rotation steps per atlas row
ROWS = 12                 # atlas rows, one per parameter index 0..11
TEXTURE = 4               # legend texture pixels per panel pixel (sharper than the picture)

NAMES = ["Glide", None, "Saw / Square Mix", "Cutoff", "Resonance", "Filter Decay", "Filter Intensity",
         "Filter Velocity", "Volume Decay", "Volume Velocity", "Overdrive", "Volume"]

INK = (37, 41, 45)
RED = (240, 80, 66)


# --- geometry shared with the editor -----------------------------------------------------------

def read_table(text, name):
    match = re.search(re.escape(name) + r"\[[^=]*=\s*\{(.*?)\};", text, re.S)
    if not match:
        sys.exit(f"generate: {name} not found in {HEADER}")
    body = re.sub(r"//[^\n]*", "", match.group(1))
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:[eE]-?\d+)?", body)]


def read_geometry():
    text = open(HEADER, encoding="utf-8").read()
    knobs = read_table(text, "knobs")
    octaves = read_table(text, "octaves")
    assert len(knobs) == 60 and len(octaves) == 300, "unexpected table sizes"
    rows = [knobs[5 * i:5 * i + 5] for i in range(ROWS)]
    sectors = [[(octaves[100 * s + 2 * p], octaves[100 * s + 2 * p + 1]) for p in range(50)] for s in range(3)]
    return rows, sectors


# The camera is orthographic and tilted so that a horizontal circle of radius r shows as an ellipse
# rx = r, ry = r cos(tilt): the face ratio ry / rx of the table. A height h shows as h sin(tilt)
# panel pixels, which is how far the body "drops" below the face.
def camera_tilt(rows):
    ratio = rows[0][3] / rows[0][2]
    return ratio, math.sqrt(1.0 - ratio * ratio)


# --- printed legends --------------------------------------------------------------------------

def knob_base(row):
    cx, cy, rx, ry, drop = row
    return cx, cy + drop        # centre of the knob's foot on the panel, artwork coordinates


ZONES = [
    ("OSCILLATOR", [(20, 26), (398, 26), (398, 598), (20, 598)], (34, 36)),
    ("FILTER", [(408, 26), (614, 26), (614, 598), (408, 598)], (422, 36)),
    ("FILTER ENVELOPE", [(624, 26), (1004, 26), (1004, 246), (722, 246), (722, 284), (624, 284)], (638, 36)),
    ("OUTPUT", [(732, 256), (1004, 256), (1004, 384), (732, 384)], (852, 266)),
    ("VOLUME ENVELOPE", [(624, 294), (722, 294), (722, 394), (1004, 394), (1004, 598), (624, 598)], (638, 584)),
]


def text_centred(draw, xy, text, font, fill, spacing=0.0):
    """Draws text centred on xy with extra letter spacing (in texture pixels)."""
    widths = [draw.textlength(ch, font=font) for ch in text]
    total = sum(widths) + spacing * (len(text) - 1)
    x = xy[0] - total / 2
    ascent, descent = font.getmetrics()
    y = xy[1] - (ascent + descent) / 2
    for ch, w in zip(text, widths):
        draw.text((x, y), ch, font=font, fill=fill)
        x += w + spacing


def text_left(draw, xy, text, font, fill, spacing=0.0):
    x, y = xy
    for ch in text:
        draw.text((x, y), ch, font=font, fill=fill)
        x += draw.textlength(ch, font=font) + spacing


def legend_texture(rows, sectors, ratio):
    """The panel's print as RGBA in artwork coordinates, TEXTURE pixels per panel pixel."""
    t = TEXTURE
    img = Image.new("RGBA", (W * t, H * t), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    bold = lambda px: ImageFont.truetype(FONT_BOLD, int(px * t))
    regular = lambda px: ImageFont.truetype(FONT_REGULAR, int(px * t))
    scale = lambda pts: [(x * t, y * t) for x, y in pts]

    # Section fields: a faint darker print with a hairline edge, and the section name.
    fields = Image.new("L", img.size, 0)
    fd = ImageDraw.Draw(fields)
    for _, outline, _ in ZONES:
        fd.polygon(scale(outline), fill=255)
    fields = fields.filter(ImageFilter.GaussianBlur(0.6 * t))
    tint = Image.new("RGBA", img.size, INK + (0,))
    tint.putalpha(fields.point(lambda v: int(v * 0.16)))
    img.alpha_composite(tint)
    for name, outline, at in ZONES:
        d.line(scale(outline + outline[:1]), fill=INK + (210,), width=int(0.6 * t), joint="curve")
        text_left(d, (at[0] * t, at[1] * t), name, bold(10), INK + (255,), spacing=1.2 * t)
        # a short red rule under the section name
        d.rectangle((at[0] * t, (at[1] + 14) * t, (at[0] + 16) * t, (at[1] + 15.2) * t), fill=RED + (255,))

    # Scales around every knob foot: 11 ticks over the 270 degree arc, gap at the bottom.
    for i, row in enumerate(rows):
        if i == 1:
            continue
        cx, cy, rx, ry, drop = row
        bx, by = knob_base(row)
        for n in range(11):
            a = math.radians(225 + 27 * n)
            r0 = rx * 1.27
            r1 = rx * (1.42 if n % 5 == 0 else 1.36)
            p0 = (bx + r0 * math.sin(a), by - ratio * r0 * math.cos(a))
            p1 = (bx + r1 * math.sin(a), by - ratio * r1 * math.cos(a))
            d.line(scale([p0, p1]), fill=INK + (255,), width=int((1.4 if n % 5 == 0 else 1.0) * t))
        for n, label in ((0, "0"), (10, "10")) if i != 2 else ():
            a = math.radians(225 + 27 * n)
            r = rx * 1.27 + 9
            text_centred(d, ((bx + r * math.sin(a)) * t, (by - ratio * r * math.cos(a)) * t), label, bold(7), INK + (255,))
        # the control's name under its scale
        name = NAMES[i].upper()
        text_centred(d, (cx * t, (by + ratio * rx * 1.27 + 10) * t), name, bold(8.5), INK + (255,), spacing=0.6 * t)

    # Mix ends name the two waves.
    cx, cy, rx, ry, drop = rows[2]
    bx, by = knob_base(rows[2])
    for n, label in ((0, "SAW"), (10, "SQUARE")):
        a = math.radians(225 + 27 * n)
        r = rx * 1.27 + 9
        x, y = bx + r * math.sin(a), by - ratio * r * math.cos(a)
        text_centred(d, ((x + (-6 if n == 0 else 10)) * t, y * t), label, bold(7), INK + (255,))

    # Octave ring: three printed segments the editor lights up, and the control's name.
    for outline in sectors:
        d.polygon(scale(outline), fill=INK + (40,), outline=INK + (235,), width=int(0.9 * t))
    text_centred(d, (118 * t, 204 * t), "OCTAVE", bold(8.5), INK + (255,), spacing=0.6 * t)

    # Maker's line along the bottom edge.
    title = ImageFont.truetype(FONT_TITLE, int(17 * t))
    wordmark = "Ondrel"
    tw = d.textlength(wordmark, font=title)
    d.text(((1004 * t) - tw, 606 * t), wordmark, font=title, fill=INK + (255,))
    line = "MONOPHONIC BASS SYNTHESIZER"
    text_left(d, (1004 * t - tw - 8 * t - (d.textlength(line, font=regular(7.5)) + 0.8 * t * (len(line) - 1)), 614 * t),
              line, regular(7.5), INK + (230,), spacing=0.8 * t)
    return img


# --- the scene ------------------------------------------------------------------------------

def pov_vector(v):
    return "<%.6f, %.6f, %.6f>" % tuple(v)


def scene_text(rows, ratio, sine, legend_png):
    """POV-Ray scene shared by every render; the camera and knob angles are declared per render."""
    depth = H / ratio
    knobs = []
    for i, row in enumerate(rows):
        if i == 1:
            continue
        cx, cy, rx, ry, drop = row
        height = drop / sine
        z = -(cy + drop) / ratio           # world position of the knob's foot
        size = "Large" if rx > 45 else ("Medium" if rx > 35 else "Small")
        knobs.append(f"object {{ Knob({rx:.5f}, {height:.5f}, KnobAngle{i}) translate <{cx:.5f}, 0, {z:.5f}> }} // {size} {NAMES[i]}")
    knob_lines = "\n".join(knobs)
    return f"""#version 3.7;
global_settings {{ assumed_gamma 1.0 max_trace_level 8 }}

#declare Ratio = {ratio:.7f};
#declare Sine = {sine:.7f};

sky_sphere {{ pigment {{ gradient y color_map {{ [0 rgb 0.05] [0.5 rgb 0.35] [0.8 rgb 0.9] [1 rgb 1.0] }} }} }}

// Soft studio light: a broad key from the upper left, a weak fill from the lower right.
light_source {{ <-420, 1300, 620> color rgb 1.25
    area_light <700, 0, 0>, <0, 0, 700>, 7, 7 adaptive 1 circular orient
    fade_distance 1500 fade_power 1.4 }}
light_source {{ <1500, 700, -1500> color rgb 0.18 shadowless }}
light_source {{ <512, 2000, -320> color rgb 0.12 shadowless }}

#declare Brushed = texture {{
    pigment {{ color rgb <0.64, 0.65, 0.665> }}
    normal {{ bumps 0.07 scale <45, 1, 0.10> }}
    finish {{ ambient 0.02 diffuse 0.72 specular 0.35 roughness 0.015 metallic 0.6
              reflection {{ 0.10 metallic }} brilliance 1.4 }}
}}
#declare Print = texture {{
    pigment {{ image_map {{ png "{legend_png}" interpolate 2 once }}
              scale <{W}, {depth:.5f}, 1> rotate x*90 translate <0, 0, {-depth:.5f}> }}
    finish {{ ambient 0.02 diffuse 0.6 specular 0.05 roughness 0.1 }}
}}

// The panel: brushed aluminium with the print on top.
box {{ <-40, -8, {-depth - 40:.3f}>, <{W + 40}, 0, 40>
    texture {{ Brushed }} texture {{ Print }} }}

// Corner screws.
#macro Screw(X, Y)
  union {{
    difference {{
      sphere {{ 0, 5.2 scale <1, 0.42, 1> }}
      box {{ <-6, -3, -0.45>, <6, 3, 0.45> }}
      box {{ <-0.45, -3, -6>, <0.45, 3, 6> }}
    }}
    texture {{ pigment {{ color rgb 0.42 }} finish {{ ambient 0 diffuse 0.6 specular 0.6 roughness 0.01 metallic reflection 0.15 }} }}
    translate <X, 0, -Y / Ratio>
  }}
#end
Screw(11, 11) Screw({W - 11}, 11) Screw(11, {H - 11}) Screw({W - 11}, {H - 11})

// A knob: satin black fluted body of face radius R and height Hgt on a wider skirt, spun
// aluminium cap, white pointer line. Built pointing to twelve o'clock, turned by Angle degrees
// clockwise as seen from above.
#declare Satin = texture {{
    pigment {{ color rgb 0.028 }}
    finish {{ ambient 0.0 diffuse 0.55 specular 0.7 roughness 0.012 reflection {{ 0.035 }} }}
}}
#declare White = texture {{ pigment {{ color rgb 0.92 }} finish {{ ambient 0.02 diffuse 0.8 specular 0.2 roughness 0.05 }} }}
#macro Knob(R, Hgt, Angle)
 union {{
  union {{
    // skirt, rotationally symmetric so the static panel and the turning atlas agree
    union {{
      cylinder {{ <0, 0, 0>, <0, 0.13 * Hgt, 0>, 1.17 * R }}
      torus {{ 1.17 * R - 0.6, 0.6 translate y * 0.13 * Hgt }}
      cone {{ <0, 0.13 * Hgt, 0>, 1.12 * R, <0, 0.22 * Hgt, 0>, 1.0 * R }}
      texture {{ Satin }}
    }}
    // fluted body with a rounded top edge
    difference {{
      union {{
        cylinder {{ <0, 0, 0>, <0, Hgt - 0.09 * R, 0>, R }}
        cylinder {{ <0, 0, 0>, <0, Hgt, 0>, 0.91 * R }}
        torus {{ 0.91 * R, 0.09 * R translate y * (Hgt - 0.09 * R) }}
      }}
      #local N = 0;
      #while (N < 24)
        cylinder {{ <0, 0.22 * Hgt, 1.045 * R>, <0, Hgt - 0.16 * R, 1.045 * R>, 0.075 * R rotate y * (N * 15 + 7.5) }}
        #local N = N + 1;
      #end
      texture {{ Satin }}
    }}
    // pointer: a white line across the rim and onto the cap
    box {{ <-0.045 * R, Hgt - 0.05 * R, 0.18 * R>, <0.045 * R, Hgt + 0.37, 0.97 * R> texture {{ White }} }}
    rotate y * Angle
  }}
  // Spun aluminium cap, slightly dished. It is round, and its bow-tie sheen belongs to the light,
  // not to the knob, so it does not turn.
  difference {{
    cylinder {{ <0, Hgt - 0.6, 0>, <0, Hgt + 0.35, 0>, 0.74 * R }}
    sphere {{ <0, Hgt + 2.4 * R + 0.1, 0>, 2.4 * R }}
    texture {{
      pigment {{ radial frequency 2 triangle_wave
                color_map {{ [0 rgb <0.50, 0.51, 0.52>] [0.45 rgb <0.66, 0.67, 0.68>] [1 rgb <0.86, 0.87, 0.88>] }}
                rotate y * -40 }}
      normal {{ onion 0.12 scale 1.7 }}
      finish {{ ambient 0.02 diffuse 0.6 specular 0.6 roughness 0.01 metallic 0.6 brilliance 1.6 reflection {{ 0.12 metallic }} }}
    }}
  }}
 }}
#end

{knob_lines}
"""


def camera_text(ratio, sine, ax, ay, width, height):
    """Orthographic camera whose picture centre is artwork point (ax, ay), width x height panel pixels."""
    up = (0.0, sine, ratio)
    direction = (0.0, -ratio, sine)
    centre = (ax, 0.0, -ay / ratio)         # a panel point that shows at (ax, ay)
    location = tuple(c - 3000.0 * d for c, d in zip(centre, direction))
    return (f"camera {{ orthographic location {pov_vector(location)} direction {pov_vector(direction)}\n"
            f"  right <{width:.5f}, 0, 0> up {pov_vector(tuple(u * height for u in up))} }}\n")


def angle_for(step):
    return 225.0 + 270.0 * step / (STEPS - 1)


POV_QUALITY = ["+A0.1", "+AM2", "+R2", "-J", "+Q9", "-D", "-V", "+FN"]


def render(scene, out, width, height, threads, work):
    path = out + ".pov"
    with open(path, "w") as f:
        f.write(scene)
    cmd = ["povray", f"+I{path}", f"+O{out}", f"+W{width}", f"+H{height}", f"+WT{threads}",
           f"+L{work}"] + POV_QUALITY
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0 or not os.path.exists(out):
        sys.exit("generate: povray failed on %s:\n%s" % (path, result.stderr[-3000:]))


def knob_angles(default, overrides=None):
    lines = []
    for i in range(ROWS):
        a = (overrides or {}).get(i, default)
        lines.append(f"#declare KnobAngle{i} = {a:.6f};")
    return "\n".join(lines) + "\n"


# --- review sheet ------------------------------------------------------------------------------

def silhouette_mask(size, cx, cy, rx, ry, drop, s):
    """The knob drawing's clip at scale s: the face grown by s, extruded down by drop."""
    mask = Image.new("L", size, 0)
    m = ImageDraw.Draw(mask)
    Rx, Ry, D = rx * s, ry * s, drop * s
    m.ellipse((cx - Rx - s, cy - Ry - s, cx + Rx + s, cy + Ry + s), fill=255)
    m.ellipse((cx - Rx - s, cy + D - Ry - s, cx + Rx + s, cy + D + Ry + s), fill=255)
    m.rectangle((cx - Rx - s, cy, cx + Rx + s, cy + D), fill=255)
    return mask


def composite(panel, atlas, rows, position):
    """The panel with every atlas knob drawn at position 0..1 as the editor draws it at s = PX."""
    s = float(PX)
    out = panel.copy()
    f = position * (STEPS - 1)
    i0 = int(f)
    i1 = min(i0, STEPS - 2) + 1
    for r, row in enumerate(rows):
        if r == 1:
            continue
        cx, cy, rx, ry, drop = row
        cx, cy = cx * s, cy * s
        layer = Image.new("RGB", out.size)
        for index, alpha in ((i0, 1.0), (i1, f - i0)):
            if index == i0 or (i1 != i0 and alpha > 0):
                frame = atlas.crop((index * FRAME, r * FRAME, (index + 1) * FRAME, (r + 1) * FRAME))
                x0, y0 = cx - 56 * s, cy - 56 * s
                # sub-pixel placement of the 112 s square, as the editor's transform does
                placed = frame.transform(out.size, Image.AFFINE, (1, 0, -x0, 0, 1, -y0), resample=Image.BILINEAR)
                layer = placed if index == i0 else Image.blend(layer, placed, alpha)
        mask = silhouette_mask(out.size, cx, cy, rx, ry, drop, s)
        out.paste(layer, (0, 0), mask)
        # the editor's red position dot
        d = ImageDraw.Draw(out)
        a = math.radians(225 + 270 * position)
        px, py = cx + math.sin(a) * rx * s * 0.72, cy - math.cos(a) * ry * s * 0.72
        dr = max(rx * s * 0.066, 2.4 * s)
        d.ellipse((px - dr, py - dr, px + dr, py + dr), fill=(224, 70, 58))
    return out


def review_sheet(panel, atlas, rows, path):
    sheets = [composite(panel, atlas, rows, p) for p in (0.0, 0.5, 1.0)]
    for sheet, p in zip(sheets, (0.0, 0.5, 1.0)):
        d = ImageDraw.Draw(sheet)
        d.text((10, 10), f"position {p}", fill=(255, 0, 0))
    # the three positions one above the other
    width, height = panel.size
    big = Image.new("RGB", (width, height * 3))
    for k, sheet in enumerate(sheets):
        big.paste(sheet, (0, k * height))
    big.save(path)
    # zoomed crops of each knob at the three positions, with the silhouette edge drawn
    crops = []
    s = PX
    for r, row in enumerate(rows):
        if r == 1:
            continue
        cx, cy, rx, ry, drop = row
        box = (int(cx * s - 70 * s), int(cy * s - 66 * s), int(cx * s + 70 * s), int(cy * s + 74 * s))
        strip = [panel.crop(box)] + [sh.crop(box) for sh in sheets]
        crops.append(strip)
    cw, ch = crops[0][0].size
    zoom = Image.new("RGB", (cw * 4, ch * len(crops)), (40, 40, 40))
    for y, strip in enumerate(crops):
        for x, c in enumerate(strip):
            zoom.paste(c, (x * cw, y * ch))
    zoom.save(path.replace(".png", "-knobs.png"))


# --- main ------------------------------------------------------------------------------------

def add_restart_markers(path):
    """A restart marker at each frame's left edge on every line of 8 x 8 blocks, so the editor
    decodes any frame on its own. Lossless: jpegtran rewrites the entropy coding only."""
    marked = path + ".restart"
    subprocess.run(["jpegtran", "-copy", "none", "-optimize", "-restart", f"{FRAME // 8}B",
                    "-outfile", marked, path], check=True)
    os.replace(marked, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(RESOURCES, "OndrelArtwork"))
    parser.add_argument("--review", default=os.path.join(ROOT, "build", "artwork-review", "review.png"))
    parser.add_argument("--work", default=None, help="folder for intermediate files (default: a temporary one)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 8)
    parser.add_argument("--quality", type=int, default=90, help="JPEG quality")
    parser.add_argument("--rows", default=None, help="comma-separated atlas rows to render (testing)")
    args = parser.parse_args()

    if args.rows and args.out == parser.get_default("out"):
        args.out = os.path.join(os.path.dirname(args.review), "trial")   # never ship a partial atlas

    started = time.time()
    rows, sectors = read_geometry()
    ratio, sine = camera_tilt(rows)
    work = args.work or tempfile.mkdtemp(prefix="ondrel-artwork-")
    os.makedirs(work, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(os.path.dirname(args.review), exist_ok=True)

    legend_png = os.path.join(work, "legend.png")
    legend_texture(rows, sectors, ratio).save(legend_png)
    scene = scene_text(rows, ratio, sine, legend_png)
    print(f"legend done in {time.time() - started:.0f} s", flush=True)

    # Panel: every knob at its minimum; the atlas covers each face, so the angle only shows in the
    # parts of the body the silhouette cuts away, which are rotationally symmetric.
    panel_png = os.path.join(work, "panel.png")
    render(knob_angles(angle_for(0)) + camera_text(ratio, sine, W / 2, H / 2, W, H) + scene,
           panel_png, W * PX, H * PX, args.jobs, work)
    print(f"panel done in {time.time() - started:.0f} s", flush=True)

    # Atlas frames: the same scene seen through a 112 x 112 panel-pixel window on each face centre.
    wanted = [int(r) for r in args.rows.split(",")] if args.rows else [r for r in range(ROWS) if r != 1]
    jobs = []
    for r in wanted:
        cx, cy = rows[r][0], rows[r][1]
        for step in range(STEPS):
            out = os.path.join(work, f"frame-{r:02d}-{step:02d}.png")
            text = knob_angles(angle_for(0), {r: angle_for(step)}) + camera_text(ratio, sine, cx, cy, 112, 112) + scene
            jobs.append((text, out))
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(lambda j: render(j[0], j[1], FRAME, FRAME, 1, work), jobs))
    print(f"{len(jobs)} frames done in {time.time() - started:.0f} s", flush=True)

    atlas = Image.new("RGB", (STEPS * FRAME, ROWS * FRAME), (37, 41, 44))
    for r in wanted:
        for step in range(STEPS):
            frame = Image.open(os.path.join(work, f"frame-{r:02d}-{step:02d}.png")).convert("RGB")
            atlas.paste(frame, (step * FRAME, r * FRAME))
    panel = Image.open(panel_png).convert("RGB")

    panel_jpg = os.path.join(args.out, "Panel.jpg")
    atlas_jpg = os.path.join(args.out, "Knobs.jpg")
    panel.save(panel_jpg, quality=args.quality, subsampling=0, optimize=True)
    atlas.save(atlas_jpg, quality=args.quality, subsampling=0, optimize=True)
    add_restart_markers(atlas_jpg)
    print(f"wrote {panel_jpg} ({os.path.getsize(panel_jpg) / 1e6:.1f} MB), "
          f"{atlas_jpg} ({os.path.getsize(atlas_jpg) / 1e6:.1f} MB)", flush=True)

    # The review sheet shows what the editor will show: decoded JPEGs, not the lossless renders.
    review_sheet(Image.open(panel_jpg).convert("RGB"), Image.open(atlas_jpg).convert("RGB"), rows, args.review)
    print(f"review sheet {args.review}; total {time.time() - started:.0f} s", flush=True)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

"""Synthetic demo scenes: a few uniformly coloured objects on a plain, slightly
textured background. Standing figures are drawn from the template in figure.py;
the other objects are a ball and a crate.

Every object comes with its drawn extent (the pixels it covers at least half) and,
for figures, its keypoints in image pixels, so tests can check the demo models
against what was really drawn.
"""

import numpy as np

from . import figure

WIDTH, HEIGHT = 1280, 720

# Colours as (red, green, blue). All are strongly saturated, the background is not.
RED = (205, 45, 45)
BLUE = (45, 90, 205)
GREEN = (40, 150, 70)
ORANGE = (235, 135, 25)
PURPLE = (135, 60, 175)
TEAL = (20, 150, 155)
YELLOW = (215, 185, 20)
MAGENTA = (200, 50, 140)


def _figure(colour, centre_x, top, height):
    return {"kind": "figure", "colour": colour, "centre_x": centre_x, "top": top, "height": height}


def _ball(colour, centre_x, centre_y, radius):
    return {"kind": "ball", "colour": colour, "centre_x": centre_x, "centre_y": centre_y, "radius": radius}


def _crate(colour, x0, y0, x1, y1):
    return {"kind": "crate", "colour": colour, "x0": x0, "y0": y0, "x1": x1, "y1": y1}


# Objects are kept at least about 50 pixels apart so that each stays one region.
SCENES = {
    "demo01": [
        _figure(RED, 151, 150, 430),
        _ball(PURPLE, 390, 570, 70),
        _figure(BLUE, 613, 250, 360),
        _crate(TEAL, 770, 450, 900, 600),
        _figure(ORANGE, 1098, 120, 460),
    ],
    "demo02": [
        _crate(YELLOW, 90, 380, 300, 560),
        _figure(GREEN, 520, 90, 520),
        _figure(MAGENTA, 900, 200, 400),
        _ball(BLUE, 1150, 520, 80),
    ],
    "demo03": [
        _figure(TEAL, 150, 300, 300),
        _figure(ORANGE, 430, 260, 340),
        _ball(RED, 640, 600, 55),
        _figure(PURPLE, 860, 280, 320),
        _figure(YELLOW, 1130, 240, 360),
    ],
}


def _background(rng):
    """Warm light grey wall over a slightly darker floor, with soft blotches and
    fine grain. Grain and blotches change brightness only, so the background stays
    nearly colourless."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    wall = np.array([206.0, 201.0, 192.0])
    floor = np.array([178.0, 173.0, 165.0])
    horizon = HEIGHT * 0.64
    blend = np.clip((y - horizon) / 24.0 + 0.5, 0.0, 1.0)[..., None]
    image = wall * (1.0 - blend) + floor * blend
    shade = 5.0 * np.sin(x / 97.0 + 0.7) * np.sin(y / 61.0 + 1.3) + 3.0 * np.sin((x + 2.0 * y) / 173.0)
    shade += rng.normal(0.0, 2.5, size=(HEIGHT, WIDTH))
    return image + shade[..., None]


def _coverage(signed_distance_px):
    """Anti-aliased coverage from a signed distance in pixels."""
    return np.clip(0.5 - signed_distance_px, 0.0, 1.0)


def _draw_figure(obj, x, y):
    x0, y0, x1, y1 = figure.unit_box()
    scale = obj["height"] / (y1 - y0)
    ux = (x - obj["centre_x"]) / scale
    uy = (y - obj["top"]) / scale + y0
    coverage = _coverage(figure.signed_distance(ux, uy) * scale)
    keypoints = figure.keypoints_unit()
    obj["keypoints"] = [[round(obj["centre_x"] + kx * scale, 2), round(obj["top"] + (ky - y0) * scale, 2)]
                        for kx, ky in keypoints]
    return coverage


def _draw_ball(obj, x, y):
    d = np.hypot(x - obj["centre_x"], y - obj["centre_y"]) - obj["radius"]
    return _coverage(d)


def _draw_crate(obj, x, y):
    # A rectangle with slightly rounded corners.
    r = 6.0
    hx = (obj["x1"] - obj["x0"]) / 2.0 - r
    hy = (obj["y1"] - obj["y0"]) / 2.0 - r
    qx = np.abs(x - (obj["x0"] + obj["x1"]) / 2.0) - hx
    qy = np.abs(y - (obj["y0"] + obj["y1"]) / 2.0) - hy
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    inside = np.minimum(np.maximum(qx, qy), 0.0)
    return _coverage(outside + inside - r)


_DRAW = {"figure": _draw_figure, "ball": _draw_ball, "crate": _draw_crate}


def render(name, seed):
    """Renders one scene. Returns the RGB image (uint8, HEIGHT x WIDTH x 3) and the
    list of objects with their drawn extents and keypoints."""
    rng = np.random.default_rng(seed)
    image = _background(rng)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64) + 0.5
    objects = []
    for layout in SCENES[name]:
        obj = dict(layout)
        coverage = _DRAW[obj["kind"]](obj, x, y)
        colour = np.array(obj["colour"], dtype=np.float64)
        # A faint grain keeps the surface from looking flat; it is far too weak to
        # make the colour anything but uniform.
        surface = colour + rng.normal(0.0, 1.5, size=(HEIGHT, WIDTH))[..., None]
        image = image * (1.0 - coverage[..., None]) + surface * coverage[..., None]
        rows, cols = np.nonzero(coverage >= 0.5)
        obj["box"] = [int(cols.min()), int(rows.min()), int(cols.max()) + 1, int(rows.max()) + 1]
        obj["colour"] = list(obj["colour"])
        objects.append(obj)
    _check_separation(name, objects)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8), objects


def _check_separation(name, objects):
    """The demo models rely on objects that do not touch; refuse a scene where two
    drawn extents come closer than 40 pixels."""
    for i, a in enumerate(objects):
        for b in objects[i + 1:]:
            gap_x = max(b["box"][0] - a["box"][2], a["box"][0] - b["box"][2])
            gap_y = max(b["box"][1] - a["box"][3], a["box"][1] - b["box"][3])
            if max(gap_x, gap_y) < 40:
                raise ValueError("%s: objects %s and %s are too close" % (name, a["kind"], b["kind"]))

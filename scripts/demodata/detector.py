"""The demo person detector: standard ONNX operators, no learned weights.

It finds the strongly coloured regions of an image (colour saturation above a
threshold on a nearly colourless background), measures each region's extent by
spreading the extreme coordinates through the region with repeated max pooling,
and reports a region as a person when it fills its box loosely, as a standing
figure with spread arms and legs does (a ball or a crate fills its box almost
completely). The 17 keypoints are placed by the figure template of figure.py,
scaled to the region's box; each keypoint's confidence is how much of the region
lies under it.

Input "images" [1, 3, 640, 640]: RGB, 0 to 1. Output "output0" [1, 6400, 57]: one
row per 8 x 8 pixel cell of the input, in the standard layout: centre x, centre y,
width, height (input pixels), objectness, the score of the one class "person", and
17 keypoint triples (x, y in input pixels, confidence). One row per region carries
the region (the region's last cell in row order); all others have objectness 0.
"""

import numpy as np

from . import figure
from .graph import Graph

SIZE = 640
CELL = 8
GRID = SIZE // CELL
SATURATION_THRESHOLD = 0.25
# Spreading the extents: a 3 x 3 max pool per step reaches one cell further, so 96
# steps cross any region up to 96 cells (768 input pixels) of path length; regions
# that leave a free cell between them never merge.
SPREAD_STEPS = 96
SPREAD_KERNEL = 3
FAR = 1000.0
# Objectness falls from 1 to 0 as the fill ratio (region area / box area) rises
# from FIGURE_FILL - FILL_RAMP to FIGURE_FILL: the demo figures fill about 0.39 of
# their box (objectness about 0.88), a ball 0.79 and a crate all of it (both 0).
FIGURE_FILL = 0.7
FILL_RAMP = 0.35
MIN_HEIGHT = 32.0
MIN_WIDTH = 12.0
KEYPOINT_BLUR = 5
ROWS = GRID * GRID
ROW_LENGTH = 6 + 3 * len(figure.KEYPOINT_NAMES)


def _coordinate_maps(g, size):
    """Maps [1, 1, size, size] holding each pixel's column and row index."""
    line = g.op("Range", g.scalar(0.0), g.scalar(float(size)), g.scalar(1.0))
    shape = g.ints(1, 1, size, size)
    xs = g.op("Expand", g.reshape(line, 1, 1, 1, size), shape)
    ys = g.op("Expand", g.reshape(line, 1, 1, size, 1), shape)
    return xs, ys


def _box_area_sums(g, mask, left, top, right, bottom):
    """Sum of the mask inside each box (pixel edges left..right, top..bottom), from
    the mask's integral image."""
    integral = g.op("CumSum", g.op("CumSum", mask, g.const(2, np.int64)), g.const(3, np.int64))
    padded = g.op("Pad", integral, g.ints(0, 0, 1, 1, 0, 0, 0, 0))
    flat = g.reshape(padded, -1)
    stride = SIZE + 1

    def at(row, col):
        r = g.op("Clip", row, g.scalar(0.0), g.scalar(float(SIZE)))
        c = g.op("Clip", col, g.scalar(0.0), g.scalar(float(SIZE)))
        index = g.to_int(g.add(g.mul(r, g.scalar(float(stride))), c))
        return g.op("Gather", flat, index)

    return g.sub(g.add(at(bottom, right), at(top, left)), g.add(at(top, right), at(bottom, left)))


def build():
    g = Graph("demo_person_detector")
    images = g.input("images", [1, 3, SIZE, SIZE])

    # Colour saturation and the mask of coloured pixels.
    saturation = g.sub(g.op("ReduceMax", images, axes=[1], keepdims=1),
                       g.op("ReduceMin", images, axes=[1], keepdims=1))
    mask = g.to_float(g.op("Greater", saturation, g.scalar(SATURATION_THRESHOLD)))

    # Per cell: the extreme coordinates of its coloured pixels (right, far - left,
    # bottom, far - top, so that all four spread by taking maxima) and its number.
    xs, ys = _coordinate_maps(g, SIZE)
    far = g.scalar(FAR)
    extremes = g.op("Concat", g.mul(mask, xs), g.mul(mask, g.sub(far, xs)),
                    g.mul(mask, ys), g.mul(mask, g.sub(far, ys)), axis=1)
    cells = g.max_pool(extremes, [CELL, CELL], [CELL, CELL])
    occupied = g.max_pool(mask, [CELL, CELL], [CELL, CELL])
    cell_x, cell_y = _coordinate_maps(g, GRID)
    cell_number = g.add(g.add(g.mul(cell_y, g.scalar(float(GRID))), cell_x), g.scalar(1.0))
    state = g.op("Concat", cells, g.mul(cell_number, occupied), axis=1)

    # Spread the maxima through each region; the mask stops them at its border.
    k = SPREAD_KERNEL
    for _ in range(SPREAD_STEPS):
        state = g.max_pool(g.max_pool(state, [1, k], same=True), [k, 1], same=True)
        state = g.mul(state, occupied)
    right_px, left_far, bottom_px, top_far, label = g.op("Split", state, axis=1, outputs=5)
    one = g.scalar(1.0)
    left = g.sub(far, left_far)
    right = g.add(right_px, one)
    top = g.sub(far, top_far)
    bottom = g.add(bottom_px, one)
    width = g.sub(right, left)
    height = g.sub(bottom, top)

    # The one cell that speaks for its region: the region's highest cell number.
    representative = g.mul(g.to_float(g.op("Equal", label, cell_number)), occupied)

    # Figures fill their box loosely.
    area = g.mul(g.op("Max", width, one), g.op("Max", height, one))
    fill = g.div(_box_area_sums(g, mask, left, top, right, bottom), area)
    figure_like = g.clip01(g.div(g.sub(g.scalar(FIGURE_FILL), fill), g.scalar(FILL_RAMP)))
    big_enough = g.mul(g.to_float(g.op("Greater", height, g.scalar(MIN_HEIGHT))),
                       g.to_float(g.op("Greater", width, g.scalar(MIN_WIDTH))))
    objectness = g.mul(g.mul(representative, figure_like), big_enough)

    # Keypoints from the template, their confidence from the blurred mask under them.
    template = figure.keypoint_template().astype(np.float32)
    count = len(template)
    key_x = g.add(left, g.mul(width, g.const(template[:, 0].reshape(1, count, 1, 1))))
    key_y = g.add(top, g.mul(height, g.const(template[:, 1].reshape(1, count, 1, 1))))
    blurred = g.avg_pool(mask, [KEYPOINT_BLUR, KEYPOINT_BLUR], same=True)
    # Grid coordinates of GridSample (align_corners off): -1 and 1 are the outer
    # pixel edges, so x in input pixels maps to 2 x / SIZE - 1.
    to_grid = g.scalar(2.0 / SIZE)
    grid_x = g.reshape(g.sub(g.mul(key_x, to_grid), one), 1, count, ROWS, 1)
    grid_y = g.reshape(g.sub(g.mul(key_y, to_grid), one), 1, count, ROWS, 1)
    grid = g.op("Concat", grid_x, grid_y, axis=3)
    sampled = g.op("GridSample", blurred, grid, mode="bilinear", padding_mode="zeros", align_corners=0)
    key_conf = g.reshape(sampled, 1, count, GRID, GRID)
    triples = g.op("Concat", g.op("Unsqueeze", key_x, g.ints(2)), g.op("Unsqueeze", key_y, g.ints(2)),
                   g.op("Unsqueeze", key_conf, g.ints(2)), axis=2)
    keypoints = g.reshape(triples, 1, 3 * count, GRID, GRID)

    half = g.scalar(0.5)
    centre_x = g.mul(g.add(left, right), half)
    centre_y = g.mul(g.add(top, bottom), half)
    class_score = g.op("Expand", one, g.ints(1, 1, GRID, GRID))
    planes = g.op("Concat", centre_x, centre_y, width, height, objectness, class_score, keypoints, axis=1)
    rows = g.op("Transpose", g.reshape(planes, 1, ROW_LENGTH, ROWS), perm=[0, 2, 1])
    g.output(rows, "output0", [1, ROWS, ROW_LENGTH])
    return g.model("Lumitag demo person detector: finds loosely filled regions of strong colour and places "
                   "keypoints by a fixed standing-figure template. Built from standard operators by "
                   "scripts/make_demo_data.py; not a trained network.")

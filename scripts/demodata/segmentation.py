"""The demo segment-anything pair: standard ONNX operators, no learned weights.

Encoder: "input_image" [H, W, 3], the image's pixels 0 to 255 (red, green, blue, as
the program passes them) with the longer side already 1024, padded on the right
and bottom to 1024 x 1024 like segment-anything does. Output "image_embeddings"
[1, 256, 64, 64]: per 16 x 16 pixel cell, channels 0-191 hold the cell's colours
at half resolution (8 x 8 pixels of 3 colours, 0 to 1), 192-194 the cell's mean
colour, 195-196 the cell centre's position (x, y, 0 to 1), 197 the part of the cell
that lies inside the image; the remaining channels are 0.

Decoder: the six inputs of the segment-anything ONNX export (image_embeddings,
point_coords, point_labels, mask_input, has_mask_input, orig_im_size) and its three
outputs (masks, iou_predictions, low_res_masks). It rebuilds the half-resolution
colour image from the embedding and grows the prompt into the region of similar
colour:
- an object point (label 1) takes the colour under it and grows into the connected
  region of that colour;
- a box (corner labels 2 and 3) takes the colour of the object inside it: the
  colour nearest the box centre that differs from the colour just outside the box;
  the region of that colour inside the box, grown a little beyond it where the
  object goes on, is the mask; with a box, nothing outside the (slightly widened)
  box is taken;
- a background point (label 0) removes the part of the mask that has its colour
  and lies nearer to it than to any object point or box centre;
- padding points (label -1), mask_input and has_mask_input are ignored.
"masks" [1, 1, H, W] holds logits (+8 inside, -8 outside, smooth across the edge)
at the size orig_im_size gives; iou_predictions is 1 for a mask that is not empty
and 0 otherwise; low_res_masks [1, 1, 256, 256] holds the logits of the padded
1024 x 1024 frame at a quarter of its resolution.
"""

import numpy as np

from .graph import Graph

FRAME = 1024
EMBED = 64
CHANNELS = 256
BLOCK = 8  # fine pixels per embedding cell and side
FINE = EMBED * BLOCK  # 512: the decoder's working resolution (2 frame pixels per pixel)
COARSE = 128  # region growing resolution (8 frame pixels per cell)
COLOUR_DISTANCE = 0.2  # colours closer than this (0-1 scale, Euclidean) are similar
GROW_STEPS = 64  # reach 64 coarse cells = 512 frame pixels from a seed
BOX_MARGIN_FRACTION = 0.1
BOX_MARGIN_PIXELS = 16.0
FAR_COLOUR = 100.0
FAR_POINT = 1.0e5
LOGIT = 8.0


def _fine_step():
    return FRAME / FINE


def _grid(g, n, step):
    """Flat coordinate rows [1, n * n] of cell centres of an n x n grid whose cells
    are step frame pixels wide."""
    line = g.op("Range", g.scalar(0.5 * step), g.scalar(n * step), g.scalar(float(step)))
    shape = g.ints(n, n)
    xs = g.op("Expand", g.reshape(line, 1, n), shape)
    ys = g.op("Expand", g.reshape(line, n, 1), shape)
    return g.reshape(xs, 1, n * n), g.reshape(ys, 1, n * n)


def build_encoder():
    g = Graph("demo_sam_encoder")
    image = g.input("input_image", ["height", "width", 3])
    x = g.op("Unsqueeze", g.op("Transpose", image, perm=[2, 0, 1]), g.ints(0))
    x = g.mul(x, g.scalar(1.0 / 255.0))
    shape = g.op("Shape", image)
    height = g.op("Slice", shape, g.ints(0), g.ints(1))
    width = g.op("Slice", shape, g.ints(1), g.ints(2))
    frame = g.ints(FRAME)
    pads = g.op("Concat", g.ints(0, 0, 0, 0, 0, 0), g.sub(frame, height), g.sub(frame, width), axis=0)
    padded = g.op("Pad", x, pads, g.scalar(0.0), mode="constant")

    half = g.avg_pool(padded, [2, 2], [2, 2])
    colours = g.op("SpaceToDepth", half, blocksize=BLOCK)
    cell = FRAME // EMBED
    mean = g.avg_pool(padded, [cell, cell], [cell, cell])

    xs, ys = _grid(g, EMBED, cell)
    position = g.reshape(g.op("Concat", xs, ys, axis=0), 1, 2, EMBED, EMBED)
    position = g.mul(position, g.scalar(1.0 / FRAME))
    # Part of each cell inside the image: the overlap of the cell with 0..width
    # and 0..height, per axis, over the cell size.
    start = g.sub(position, g.scalar(0.5 * cell / FRAME))
    size = g.mul(g.to_float(g.op("Concat", width, height, axis=0)), g.scalar(1.0 / FRAME))
    inside = g.clip01(g.div(g.sub(g.reshape(size, 1, 2, 1, 1), start), g.scalar(cell / FRAME)))
    in_x, in_y = g.op("Split", inside, axis=1, outputs=2)
    valid = g.mul(in_x, in_y)

    used = 3 * BLOCK * BLOCK + 3 + 2 + 1
    zeros = g.op("Expand", g.const(np.zeros((1, 1, 1, 1), np.float32)), g.ints(1, CHANNELS - used, EMBED, EMBED))
    embedding = g.op("Concat", colours, mean, position, valid, zeros, axis=1)
    g.output(embedding, "image_embeddings", [1, CHANNELS, EMBED, EMBED])
    return g.model("Lumitag demo segment-anything encoder: colour and position features of the image, built "
                   "from standard operators by scripts/make_demo_data.py; not a trained network.")


class _Prompts:
    """Point and box prompts taken apart by label."""

    def __init__(self, g, coords, labels):
        points = g.reshape(coords, -1, 2)
        flat_labels = g.reshape(labels, -1)

        def with_label(value):
            return g.op("Compress", points, g.op("Equal", flat_labels, g.scalar(value)), axis=0)

        self.objects = with_label(1.0)
        self.backgrounds = with_label(0.0)
        # Box corners pair up in order; an unpaired corner is dropped. A box far
        # outside the frame is added so that the per-box tensors are never empty;
        # it covers no pixel and contributes nothing.
        first, second = with_label(2.0), with_label(3.0)
        count = g.op("Min", g.op("Shape", first, start=0, end=1), g.op("Shape", second, start=0, end=1))
        self.box_count = count
        nowhere = g.const([[-FAR_POINT, -FAR_POINT]], np.float32)
        first = g.op("Concat", g.op("Slice", first, g.ints(0), count, g.ints(0)), nowhere, axis=0)
        second = g.op("Concat", g.op("Slice", second, g.ints(0), count, g.ints(0)), nowhere, axis=0)
        x_a, y_a = g.op("Split", first, axis=1, outputs=2)
        x_b, y_b = g.op("Split", second, axis=1, outputs=2)
        # Each of these is [B, 1].
        self.left, self.right = g.op("Min", x_a, x_b), g.op("Max", x_a, x_b)
        self.top, self.bottom = g.op("Min", y_a, y_b), g.op("Max", y_a, y_b)
        half = g.scalar(0.5)
        self.centre_x = g.mul(g.add(self.left, self.right), half)
        self.centre_y = g.mul(g.add(self.top, self.bottom), half)
        self.width = g.sub(self.right, self.left)
        self.height = g.sub(self.bottom, self.top)
        margin = g.add(g.mul(g.op("Max", self.width, self.height), g.scalar(BOX_MARGIN_FRACTION)),
                       g.scalar(BOX_MARGIN_PIXELS))
        self.outer = (g.sub(self.left, margin), g.sub(self.top, margin),
                      g.add(self.right, margin), g.add(self.bottom, margin))
        self.centres = g.op("Concat", self.centre_x, self.centre_y, axis=1)


def _in_rect(g, xs, ys, rect):
    """[B, K] with 1 where the grid point lies inside box b (edges included)."""
    left, top, right, bottom = rect
    inside = g.op("And", g.op("And", g.op("GreaterOrEqual", xs, left), g.op("LessOrEqual", xs, right)),
                  g.op("And", g.op("GreaterOrEqual", ys, top), g.op("LessOrEqual", ys, bottom)))
    return g.to_float(inside)


def _union(g, rows, width, empty_value):
    """Maximum over the rows [B, K] -> [1, K]; empty_value where there are no rows."""
    dummy = g.op("Expand", g.const([[empty_value]], np.float32), g.op("Concat", g.ints(1), width, axis=0))
    return g.op("ReduceMax", g.op("Concat", rows, dummy, axis=0), axes=[0], keepdims=1)


def _colour_distances(g, colours, references):
    """Squared distances [R, K] between every reference colour [R, 3] and every
    pixel of colours [3, K], as |c|^2 - 2 r.c + |r|^2 (one matrix product)."""
    pixel_norms = g.op("ReduceSum", g.mul(colours, colours), g.ints(0), keepdims=1)
    reference_norms = g.op("ReduceSum", g.mul(references, references), g.ints(1), keepdims=1)
    products = g.op("MatMul", references, colours)
    return g.add(g.sub(pixel_norms, g.add(products, products)), reference_norms)


def _point_distances(g, xs, ys, points):
    """Squared distances [P, K] between points [P, 2] and grid points [1, K]."""
    px, py = g.op("Split", points, axis=1, outputs=2)
    dx, dy = g.sub(xs, px), g.sub(ys, py)
    return g.add(g.mul(dx, dx), g.mul(dy, dy))


def _sample_colours(g, colours_flat, points, n, step):
    """Colours [P, 3] of the grid cells under points [P, 2] (frame pixels)."""
    cell = g.op("Clip", g.op("Floor", g.mul(points, g.scalar(1.0 / step))), g.scalar(0.0), g.scalar(n - 1.0))
    cx, cy = g.op("Split", cell, axis=1, outputs=2)
    index = g.to_int(g.reshape(g.add(g.mul(cy, g.scalar(float(n))), cx), -1))
    return g.op("Transpose", g.op("Gather", colours_flat, index, axis=1), perm=[1, 0])


def _box_colours(g, prompts, coarse_flat, cxs, cys):
    """The object colour of each box: among the cells inside the box whose colour
    differs from the mean colour of the band just outside it, the one nearest the
    box centre, preferring cells that lie inside such a region over its edge."""
    inside = _in_rect(g, cxs, cys, (prompts.left, prompts.top, prompts.right, prompts.bottom))
    outer = _in_rect(g, cxs, cys, prompts.outer)
    band = g.sub(outer, inside)
    band_sum = g.op("Max", g.op("ReduceSum", band, g.ints(1), keepdims=1), g.scalar(1.0))
    coarse_t = g.op("Transpose", coarse_flat, perm=[1, 0])
    border = g.div(g.op("MatMul", band, coarse_t), band_sum)
    limit = g.scalar(COLOUR_DISTANCE * COLOUR_DISTANCE)
    distinct = g.mul(inside, g.to_float(g.op("Greater", _colour_distances(g, coarse_flat, border), limit)))
    # Cells whose 3 x 3 neighbourhood is distinct as well (erosion by min pooling).
    grid = g.reshape(distinct, -1, 1, COARSE, COARSE)
    eroded = g.op("Neg", g.max_pool(g.op("Neg", grid), [3, 3], same=True))
    eroded = g.reshape(eroded, -1, COARSE * COARSE)
    sx = g.add(g.mul(prompts.width, g.scalar(0.3)), g.scalar(8.0))
    sy = g.add(g.mul(prompts.height, g.scalar(0.3)), g.scalar(8.0))
    dx = g.div(g.sub(cxs, prompts.centre_x), sx)
    dy = g.div(g.sub(cys, prompts.centre_y), sy)
    nearness = g.op("Exp", g.op("Neg", g.add(g.mul(dx, dx), g.mul(dy, dy))))
    score = g.mul(nearness, g.add(eroded, g.mul(distinct, g.scalar(0.01))))
    best = g.op("ArgMax", score, axis=1, keepdims=0)
    colours = g.op("Gather", coarse_t, best, axis=0)
    # A box without any distinct cell gets a colour that matches nothing.
    found = g.op("ReduceMax", score, axes=[1], keepdims=1)
    missing = g.to_float(g.op("LessOrEqual", found, g.scalar(0.0)))
    return g.add(colours, g.mul(missing, g.scalar(FAR_COLOUR)))


def build_decoder():
    g = Graph("demo_sam_decoder")
    embeddings = g.input("image_embeddings", [1, CHANNELS, EMBED, EMBED])
    coords = g.input("point_coords", [1, "num_points", 2])
    labels = g.input("point_labels", [1, "num_points"])
    g.input("mask_input", [1, 1, 256, 256])
    g.input("has_mask_input", [1])
    orig_size = g.input("orig_im_size", [2])

    k_fine = FINE * FINE
    k_coarse = COARSE * COARSE
    colour_planes = g.op("Slice", embeddings, g.ints(0), g.ints(3 * BLOCK * BLOCK), g.ints(1))
    fine = g.op("DepthToSpace", colour_planes, blocksize=BLOCK, mode="DCR")  # [1, 3, 512, 512]
    fine_flat = g.reshape(fine, 3, k_fine)
    blurred_flat = g.reshape(g.avg_pool(fine, [3, 3], same=True), 3, k_fine)
    coarse_step = FRAME // COARSE
    coarse_flat = g.reshape(g.avg_pool(fine, [FINE // COARSE] * 2, [FINE // COARSE] * 2), 3, k_coarse)
    fxs, fys = _grid(g, FINE, _fine_step())
    cxs, cys = _grid(g, COARSE, coarse_step)
    fine_width, coarse_width = g.ints(k_fine), g.ints(k_coarse)

    prompts = _Prompts(g, coords, labels)

    # Input frame inside the padded 1024 x 1024 frame, as segment-anything derives it
    # from orig_im_size: the longer side scaled to 1024.
    size = g.op("Floor", g.add(orig_size, g.scalar(0.5)))
    scale = g.div(g.scalar(float(FRAME)), g.op("ReduceMax", size, axes=[0], keepdims=1))
    frame_size = g.op("Floor", g.add(g.mul(size, scale), g.scalar(0.5)))  # [height, width]
    frame_h, frame_w = g.op("Split", frame_size, axis=0, outputs=2)
    # Pixel centres along one side of the working grid, as a row and as a column.
    line = g.op("Range", g.scalar(0.5 * _fine_step()), g.scalar(float(FRAME)), g.scalar(_fine_step()))
    along, down = g.reshape(line, 1, FINE), g.reshape(line, FINE, 1)
    valid = g.mul(g.to_float(g.op("Less", along, frame_w)), g.to_float(g.op("Less", down, frame_h)))

    # With boxes, only the widened boxes count: a pixel is within when its row lies
    # in a box's row range and its column in the same box's column range, which a
    # product of the two per-box ranges [512, B] x [B, 512] counts for all boxes.
    left, top, right, bottom = prompts.outer
    in_columns = g.to_float(g.op("And", g.op("GreaterOrEqual", along, left), g.op("LessOrEqual", along, right)))
    in_rows = g.to_float(g.op("And", g.op("GreaterOrEqual", along, top), g.op("LessOrEqual", along, bottom)))
    no_box = g.to_float(g.op("Equal", prompts.box_count, g.ints(0)))
    within = g.clip01(g.add(g.op("MatMul", g.op("Transpose", in_rows, perm=[1, 0]), in_columns), no_box))
    frame = g.reshape(g.mul(valid, within), 1, k_fine)

    # Pixels of a prompted colour.
    references = g.op("Concat", _sample_colours(g, blurred_flat, prompts.objects, FINE, _fine_step()),
                      _box_colours(g, prompts, coarse_flat, cxs, cys),
                      g.const([[FAR_COLOUR] * 3], np.float32), axis=0)
    nearest = g.op("ReduceMin", _colour_distances(g, fine_flat, references), axes=[0], keepdims=1)
    limit = g.scalar(COLOUR_DISTANCE * COLOUR_DISTANCE)
    allowed = g.reshape(g.mul(g.to_float(g.op("Less", nearest, limit)), frame), 1, 1, FINE, FINE)
    allowed_coarse = g.max_pool(allowed, [FINE // COARSE] * 2, [FINE // COARSE] * 2)

    # Seeds: the cells under object points (and their neighbours), and the box interiors.
    point_cells = g.op("Floor", g.mul(prompts.objects, g.scalar(1.0 / coarse_step)))
    pcx, pcy = g.op("Split", point_cells, axis=1, outputs=2)
    cell_index = g.add(g.mul(pcy, g.scalar(float(COARSE))), pcx)  # [P, 1]
    all_cells = g.op("Range", g.scalar(0.0), g.scalar(float(k_coarse)), g.scalar(1.0))
    hits = g.to_float(g.op("Equal", g.reshape(all_cells, 1, k_coarse), cell_index))
    point_seeds = g.max_pool(g.reshape(_union(g, hits, coarse_width, 0.0), 1, 1, COARSE, COARSE),
                             [3, 3], same=True)
    box_inside = _in_rect(g, cxs, cys, (prompts.left, prompts.top, prompts.right, prompts.bottom))
    box_seeds = g.reshape(_union(g, box_inside, coarse_width, 0.0), 1, 1, COARSE, COARSE)
    region = g.mul(g.op("Max", point_seeds, box_seeds), allowed_coarse)
    for _ in range(GROW_STEPS):
        region = g.mul(g.max_pool(region, [3, 3], same=True), allowed_coarse)
    scale_up = g.const([1.0, 1.0, FINE / COARSE, FINE / COARSE], np.float32)
    region_fine = g.op("Resize", region, "", scale_up, mode="nearest",
                       coordinate_transformation_mode="asymmetric", nearest_mode="floor")
    mask = g.reshape(g.mul(region_fine, allowed), 1, k_fine)

    # Background points carve out what has their colour and lies nearer to them.
    anchors = g.op("Concat", prompts.objects, prompts.centres, g.const([[FAR_POINT, FAR_POINT]], np.float32),
                   axis=0)
    to_anchor = g.op("ReduceMin", _point_distances(g, fxs, fys, anchors), axes=[0], keepdims=1)
    bg_colours = _sample_colours(g, blurred_flat, prompts.backgrounds, FINE, _fine_step())
    same_colour = g.op("Less", _colour_distances(g, fine_flat, bg_colours), limit)
    nearer = g.op("Less", _point_distances(g, fxs, fys, prompts.backgrounds), to_anchor)
    carve = _union(g, g.to_float(g.op("And", same_colour, nearer)), fine_width, 0.0)
    keep = g.mul(frame, g.sub(g.scalar(1.0), carve))
    mask = g.reshape(g.mul(mask, keep), 1, 1, FINE, FINE)

    # Logits: inside the mask and on the pixels around it the colour distance sets
    # the value (+8 on the prompted colour, 0 at the similarity limit, -8 well
    # beyond it), so the interpolated edge falls between pixels where the colour
    # changes; everywhere else -8.
    around = g.mul(g.reshape(g.max_pool(mask, [3, 3], same=True), 1, k_fine), keep)
    closeness = g.op("Clip", g.mul(g.sub(limit, nearest), g.scalar(2.0 / (COLOUR_DISTANCE * COLOUR_DISTANCE))),
                     g.scalar(-1.0), g.scalar(1.0))
    soft = g.sub(g.mul(around, g.add(closeness, g.scalar(1.0))), g.scalar(1.0))
    logits = g.reshape(g.mul(soft, g.scalar(LOGIT)), 1, 1, FINE, FINE)
    low_res = g.avg_pool(logits, [FINE // 256] * 2, [FINE // 256] * 2)
    # Crop to the input frame at the working resolution, then resize to orig_im_size.
    fine_frame = g.to_int(g.op("Ceil", g.mul(frame_size, g.scalar(1.0 / _fine_step()))))
    cropped = g.op("Slice", logits, g.ints(0, 0), fine_frame, g.ints(2, 3))
    out_size = g.op("Concat", g.ints(1, 1), g.to_int(size), axis=0)
    masks = g.op("Resize", cropped, "", "", out_size, mode="linear")
    score = g.reshape(g.op("ReduceMax", mask, axes=[0, 1, 2, 3], keepdims=0), 1, 1)

    g.output(masks, "masks", [1, 1, "height", "width"])
    g.output(score, "iou_predictions", [1, 1])
    g.output(low_res, "low_res_masks", [1, 1, 256, 256])
    return g.model("Lumitag demo segment-anything decoder: grows the prompt into the region of similar colour, "
                   "built from standard operators by scripts/make_demo_data.py; not a trained network.")


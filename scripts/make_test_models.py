#!/usr/bin/python3
"""Writes the small ONNX models that the inference tests and benchmarks run.

Run with Debian's python3 (python3-onnx, python3-numpy):

    /usr/bin/python3 scripts/make_test_models.py [output folder]

The default output folder is tests/fixtures/models. Every detector here puts
out fixed tensors with known values (plus zero times the mean of its input, so
that the input really flows through the graph and the runtime checks its
shape); the tests know those values and check what the decoders make of them.
The segment-anything pair has the real interface: the encoder reports the
top-left pixel and the size of the image it was given, and the decoder draws a
mask from its prompt (discs around object points, the box filled, background
points cut out) at the size given in its last input.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demodata.graph import Graph as GraphBase  # noqa: E402

FLOAT = TensorProto.FLOAT
FLOAT16 = TensorProto.FLOAT16


class Graph(GraphBase):
    """The project's graph helper, with constants that keep their numpy type."""

    def const(self, value, dtype=None, hint="const"):
        array = np.asarray(value)
        return super().const(array, array.dtype if dtype is None else dtype, hint)

    def save(self, path, metadata=None):
        model = self.model("Lumitag test model " + self.name)
        if metadata:
            onnx.helper.set_model_props(model, metadata)
        onnx.save(model, path)


def zero_of(g, source):
    """A scalar 0 that depends on the whole input tensor."""
    mean = g.op("ReduceMean", source, keepdims=0)
    return g.op("Mul", mean, g.const(np.float32(0)))


def constant_detector(path, outputs, input_name="images", input_shape=(1, 3, 64, 64), dynamic_rows=False,
                      metadata=None):
    """A detector whose outputs are the given arrays.

    outputs: list of (name, array, declared shape or None, repeats or None).
    An array is float32 or float16; with repeats, the output is the array
    tiled that many times along each axis (keeps big outputs small on disk).
    With dynamic_rows, the first output's first dimension is only known when
    the model runs (as with a detector that reports a varying number of rows).
    metadata: the key/value pairs an exporter writes into the model file.
    """
    g = Graph(os.path.splitext(os.path.basename(path))[0])
    image = g.input(input_name, list(input_shape), FLOAT)
    zero = zero_of(g, image)
    zero16 = None
    for index, (name, array, declared, repeats) in enumerate(outputs):
        value = g.const(array)
        if dynamic_rows and index == 0:
            end = g.op("Cast", g.op("Add", zero, g.const(np.array([1.0e6], np.float32))), to=TensorProto.INT64)
            value = g.op("Slice", value, g.const(np.array([0], np.int64)), end, g.const(np.array([0], np.int64)))
        if repeats is not None:
            value = g.op("Tile", value, g.const(np.array(repeats, dtype=np.int64)))
        if array.dtype == np.float16:
            if zero16 is None:
                zero16 = g.op("Cast", zero, to=FLOAT16)
            value = g.op("Add", value, zero16)
            elem = FLOAT16
        else:
            value = g.op("Add", value, zero)
            elem = FLOAT
        shape = list(declared) if declared is not None else [
            d * (repeats[i] if repeats else 1) for i, d in enumerate(array.shape)]
        g.output(value, name, shape, elem)
    g.save(path, metadata)


def f32(rows):
    return np.array(rows, dtype=np.float32)


def dummy():
    return np.zeros((1, 1), dtype=np.float32)


# One class "person" with three keypoints, rows of 6 + 3 * 3 values, input 64 x 64.
POSE_ROWS = f32([[
    # objectness equal to the threshold 0.5: nothing
    [32, 32, 16, 16, 0.5, 1.0, 30, 30, 0.9, 31, 31, 0.9, 32, 32, 0.9],
    # keypoint 0 at the keypoint threshold 0.25 (dropped), keypoint 1 left of
    # the image (kept by this decoder), keypoint 2 well above
    [16, 16, 16, 32, 0.75, 1.0, 8, 8, 0.25, -8, 16, 0.5, 24, 24, 0.75],
    # class score 0.25 is the largest, so the confidence is the objectness
    [48, 48, 8, 8, 0.875, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    # no class score at all: 0 / 0 is not a confidence
    [40, 8, 8, 8, 0.625, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
]])

# Classes "cat" and "dog", rows of 5 + 2 values, input 64 x 64.
TWO_CLASS_ROWS = f32([[
    # 0.6 and 0.3 under objectness 0.9: cat 0.9, dog 0.45
    [16, 16, 8, 8, 0.9, 0.6, 0.3],
    # dog scores 0.625 / 1.0 * 0.8 = 0.5, exactly a threshold of 0.5
    [48, 48, 16, 16, 0.8, 1.0, 0.625],
    # objectness at the threshold
    [32, 32, 8, 8, 0.5, 1.0, 1.0],
]])

# Classes "cat" and "dog", rows of 5 + 2 values, input 64 x 64, for the
# auto-annotation flow: on a 64 x 64 image the first two rows are a tenth of a
# pixel apart with equal confidence (one cat, one dog, so both survive the
# per-class suppression) and come to the same pixel box; the third is narrower
# than a pixel, so a box prompt outlines nothing; the fourth stands alone.
TWIN_ROWS = f32([[
    [20, 20, 16, 16, 0.9, 1.0, 0.0],
    [20.1, 20, 16, 16, 0.9, 0.0, 1.0],
    [40, 44, 0.5, 8, 0.85, 1.0, 0.0],
    [48, 16, 12, 10, 0.8, 0.0, 1.0],
]])

# Classes "cat" and "dog" with one keypoint each, read after both class
# scores: rows of 5 + 2 + 3 values.
TWO_CLASS_KEYPOINT_ROWS = f32([[
    [32, 32, 16, 16, 0.9, 0.25, 1.0, 16, 8, 0.75],
]])

# Two keypoints "head" and "tail", rows x1 y1 x2 y2 score class (kx ky kc) x 2.
END_TO_END_ROWS = f32([
    # score equal to 0.5 passes, head at the keypoint threshold 0.25 passes, tail does not
    [8, 8, 24, 40, 0.5, 0, 16, 12, 0.25, 20, 30, 0.125],
    [40, 40, 56, 56, 0.375, 0, 48, 48, 0.9, 50, 50, 0.9],
])


def proto_planes(size=16):
    """Two mask prototypes: a square ring (with a hole) on the left and a
    filled block on the right, +1 inside and -1 outside."""
    ring = -np.ones((size, size), dtype=np.float32)
    ring[2:10, 2:10] = 1
    ring[4:8, 4:8] = -1
    block = -np.ones((size, size), dtype=np.float32)
    block[2:14, 10:16] = 1
    return np.stack([ring, block])[np.newaxis]


# One class "blob", rows of 5 + 1 + 2 mask coefficients, input 64 x 64, masks 16 x 16.
MASK_ROWS = f32([[
    # around the ring: outer outline and hole
    [24, 24, 40, 40, 0.9, 1.0, 8, 0],
    # a small box over part of the block: the mask is cut to the box
    [52, 24, 16, 16, 0.875, 1.0, 0, 8],
    # nearly the first box again with less confidence: suppressed
    [25, 24, 40, 40, 0.75, 1.0, 0, 8],
    # below the threshold
    [52, 52, 8, 8, 0.25, 1.0, 0, 8],
]])


def anchor_grid_outputs(dtype):
    """Two grids of a 32 x 32 input (strides 8 and 16), two anchors each, one
    class with one keypoint: cells of 4 box values, objectness, class, triple."""
    low = -8.0
    big = np.full((1, 2, 4, 4, 9), low, dtype=np.float32)
    small = np.full((1, 2, 2, 2, 9), low, dtype=np.float32)
    # stride 8, anchor 1 (8 x 12), row 2, column 1; its keypoint lands left of the image
    big[0, 1, 2, 1] = [0, 0, 0, 0, 2, 0, -1, 0.5, 2]
    # stride 16, anchor 0 (16 x 20), row 1, column 0; its keypoint is inside
    small[0, 0, 1, 0] = [0, 0, 0, 0, 1, 0, 0.5, 0.25, 2]
    return [("anchors=[4,6,8,12]", big.astype(dtype), None, None),
            ("anchors=[16,20,24,28]", small.astype(dtype), None, None)]


def sam_encoder(path, nchw=False):
    """input_image [H, W, 3] float -> image_embeddings [1, 256, 64, 64]:
    elements 0..2 the top-left pixel's channels in the input's own order, 3
    and 4 the height and width it was given, everything else 0."""
    g = Graph("sam_encoder")
    if nchw:
        image = g.input("input_image", [1, 3, 1024, 1024], FLOAT)
        means = g.op("Reshape", g.op("Slice", image, g.const(np.array([0, 0, 0, 0], np.int64)),
                                                 g.const(np.array([1, 3, 1, 1], np.int64))),
                                 g.const(np.array([3], np.int64)))
        hw = g.op("Slice", g.op("Shape", image), g.const(np.array([2], np.int64)),
                            g.const(np.array([4], np.int64)))
    else:
        image = g.input("input_image", ["height", "width", 3], FLOAT)
        means = g.op("Reshape", g.op("Slice", image, g.const(np.array([0, 0, 0], np.int64)),
                                                 g.const(np.array([1, 1, 3], np.int64))),
                                 g.const(np.array([3], np.int64)))
        hw = g.op("Slice", g.op("Shape", image), g.const(np.array([0], np.int64)),
                            g.const(np.array([2], np.int64)))
    hw = g.op("Cast", hw, to=FLOAT)
    head = g.op("Concat", means, hw, axis=0)
    total = 256 * 64 * 64
    flat = g.op("Pad", head, g.const(np.array([0, total - 5], np.int64)))
    embedding = g.op("Reshape", flat, g.const(np.array([1, 256, 64, 64], np.int64)))
    g.output(embedding, "image_embeddings", [1, 256, 64, 64], FLOAT)
    g.save(path)


def prompt_fields(g, coords, labels, size, radius, big):
    """The fields of a prompt over a height x width grid (size holds height,
    width as floats): discs around object points, boxes filled with the
    distance to their nearest edge, discs around background points."""

    def scalar(v):
        return g.const(np.float32(v))

    def axes(*a):
        return g.const(np.array(a, np.int64))

    size_i = g.op("Cast", size, to=TensorProto.INT64)
    h = g.op("Gather", size_i, g.const(np.int64(0)), axis=0)
    w = g.op("Gather", size_i, g.const(np.int64(1)), axis=0)
    ys = g.op("Cast", g.op("Range", g.const(np.int64(0)), h, g.const(np.int64(1))), to=FLOAT)  # [H]
    xs = g.op("Cast", g.op("Range", g.const(np.int64(0)), w, g.const(np.int64(1))), to=FLOAT)  # [W]

    pts = g.op("Squeeze", coords, axes(0))  # [N, 2]
    px = g.op("Gather", pts, g.const(np.int64(0)), axis=1)  # [N]
    py = g.op("Gather", pts, g.const(np.int64(1)), axis=1)
    lab = g.op("Squeeze", labels, axes(0))  # [N]

    dx = g.op("Sub", g.op("Unsqueeze", xs, axes(0)), g.op("Unsqueeze", px, axes(1)))  # [N, W]
    dy = g.op("Sub", g.op("Unsqueeze", ys, axes(0)), g.op("Unsqueeze", py, axes(1)))  # [N, H]
    d2 = g.op("Add", g.op("Unsqueeze", g.op("Mul", dy, dy), axes(2)),
                      g.op("Unsqueeze", g.op("Mul", dx, dx), axes(1)))  # [N, H, W]
    disc = g.op("Sub", scalar(radius * radius), d2)

    def label_is(value):
        return g.op("Cast", g.op("Equal", lab, scalar(value)), to=FLOAT)  # [N]

    def select_points(flag):
        # disc where the point has the label, -big elsewhere; max over points
        f = g.op("Unsqueeze", flag, axes(1, 2))
        keep = g.op("Mul", disc, f)
        away = g.op("Mul", g.op("Sub", scalar(1), f), scalar(-big))
        return g.op("ReduceMax", g.op("Add", keep, away), axes=[0], keepdims=0)  # [H, W]

    objects = select_points(label_is(1))
    background = select_points(label_is(0))

    # The k-th top-left corner (label 2) pairs with the k-th bottom-right one
    # (label 3); each box fills its inside. A box that lies nowhere (left and
    # top at +big, right and bottom at -big) stands in when there is none.
    def corners(value):
        index = g.op("Squeeze", g.op("NonZero", g.op("Equal", lab, scalar(value))), axes(0))  # [B]
        x = g.op("Concat", g.op("Gather", px, index, axis=0), g.const(np.array([big if value == 2 else -big],
                                                                                np.float32)), axis=0)
        y = g.op("Concat", g.op("Gather", py, index, axis=0), g.const(np.array([big if value == 2 else -big],
                                                                                np.float32)), axis=0)
        return x, y  # [B + 1]

    x0, y0 = corners(2)
    x1, y1 = corners(3)
    xs_b = g.op("Unsqueeze", xs, axes(0))  # [1, W]
    ys_b = g.op("Unsqueeze", ys, axes(0))  # [1, H]
    inside_x = g.op("Min", g.op("Sub", xs_b, g.op("Unsqueeze", x0, axes(1))),
                           g.op("Sub", g.op("Unsqueeze", x1, axes(1)), xs_b))  # [B + 1, W]
    inside_y = g.op("Min", g.op("Sub", ys_b, g.op("Unsqueeze", y0, axes(1))),
                           g.op("Sub", g.op("Unsqueeze", y1, axes(1)), ys_b))  # [B + 1, H]
    boxes = g.op("Min", g.op("Unsqueeze", inside_y, axes(2)), g.op("Unsqueeze", inside_x, axes(1)))  # [B + 1, H, W]
    box = g.op("ReduceMax", boxes, axes=[0], keepdims=0)  # [H, W]

    return objects, box, background


def sam_decoder(path, radius=40.0):
    """The segment-anything prompt decoder interface. Mask logits, at the size
    given by orig_im_size: radius^2 - distance^2 around each object point
    (label 1), the distance to the nearest edge inside each box (labels 2, 3,
    the k-th corners of each kind making the k-th box), and background points
    (label 0) cut out discs of the same radius."""
    big = 1.0e6
    g = Graph("sam_decoder")
    emb = g.input("image_embeddings", [1, 256, 64, 64], FLOAT)
    coords = g.input("point_coords", [1, "num_points", 2], FLOAT)
    labels = g.input("point_labels", [1, "num_points"], FLOAT)
    mask_in = g.input("mask_input", [1, 1, 256, 256], FLOAT)
    has_mask = g.input("has_mask_input", [1], FLOAT)
    size = g.input("orig_im_size", [2], FLOAT)

    # Every input takes part, each with weight 0.
    zero = g.op("Add", zero_of(g, emb), zero_of(g, mask_in))
    zero = g.op("Add", zero, zero_of(g, has_mask))

    def scalar(v):
        return g.const(np.float32(v))

    def axes(*a):
        return g.const(np.array(a, np.int64))

    objects, box, background = prompt_fields(g, coords, labels, size, radius, big)
    logits = g.op("Max", objects, box)
    logits = g.op("Min", logits, g.op("Neg", background))
    logits = g.op("Add", logits, zero)
    masks = g.op("Unsqueeze", logits, axes(0, 1))  # [1, 1, H, W]
    g.output(masks, "masks", [1, 1, "height", "width"], FLOAT)
    iou = g.op("Add", g.const(np.full((1, 1), 0.9, np.float32)), zero)
    g.output(iou, "iou_predictions", [1, 1], FLOAT)
    low = g.op("Expand", zero, g.const(np.array([1, 1, 256, 256], np.int64)))
    g.output(low, "low_res_masks", [1, 1, 256, 256], FLOAT)
    g.save(path)


def pixel_probe(g, image, y, x):
    """The three channels of an NCHW image at pixel (y, x), as a [3] vector."""
    cut = g.op("Slice", image, g.const(np.array([0, 0, y, x], np.int64)), g.const(np.array([1, 3, y + 1, x + 1], np.int64)))
    return g.op("Reshape", cut, g.const(np.array([3], np.int64)))


def marked(g, head, zero, shape):
    """A tensor of the given shape holding head (a [k] vector) first and zeros after."""
    total = int(np.prod(shape))
    count = g.op("Shape", head)
    rest = g.op("Sub", g.const(np.array([total], np.int64)), count)
    flat = g.op("Pad", head, g.op("Concat", g.const(np.array([0], np.int64)), rest, axis=0))
    return g.op("Add", g.op("Reshape", flat, g.const(np.array(shape, np.int64))), zero)


def sam_encoder_normalised(path):
    """input_image [1, 3, 1024, 1024], already normalised and padded ->
    image_embeddings [1, 256, 64, 64]: elements 0..2 the top-left pixel's
    channels, 3..5 the bottom-right pixel's, everything else 0."""
    g = Graph("sam_encoder_normalised")
    image = g.input("input_image", [1, 3, 1024, 1024], FLOAT)
    zero = zero_of(g, image)
    head = g.op("Concat", pixel_probe(g, image, 0, 0), pixel_probe(g, image, 1023, 1023), axis=0)
    g.output(marked(g, head, zero, [1, 256, 64, 64]), "image_embeddings", [1, 256, 64, 64], FLOAT)
    g.save(path)


def sam2_encoder(path):
    """image [1, 3, 1024, 1024] -> high_res_feats_0 [1, 32, 256, 256] (element
    0 is 1), high_res_feats_1 [1, 64, 128, 128] (element 0 is 2), image_embed
    [1, 256, 64, 64] (elements 0..2 the top-left pixel's channels, 3..5 the
    bottom-right pixel's), zeros elsewhere."""
    g = Graph("sam2_encoder")
    image = g.input("image", [1, 3, 1024, 1024], FLOAT)
    zero = zero_of(g, image)
    g.output(marked(g, g.const(np.array([1.0], np.float32)), zero, [1, 32, 256, 256]), "high_res_feats_0",
             [1, 32, 256, 256], FLOAT)
    g.output(marked(g, g.const(np.array([2.0], np.float32)), zero, [1, 64, 128, 128]), "high_res_feats_1",
             [1, 64, 128, 128], FLOAT)
    head = g.op("Concat", pixel_probe(g, image, 0, 0), pixel_probe(g, image, 1023, 1023), axis=0)
    g.output(marked(g, head, zero, [1, 256, 64, 64]), "image_embed", [1, 256, 64, 64], FLOAT)
    g.save(path)


def sam2_decoder(path, radius=10.0):
    """The segment-anything 2 decoder interface: three masks of 256 x 256
    logits in the 1024 x 1024 frame at a quarter of its resolution. Mask 1,
    the best by iou_predictions (0.2, 0.9, 0.5), holds the prompt's fields as
    sam_decoder draws them (at a quarter scale), and is pushed far below 0
    unless element 0 of high_res_feats_0 is 1 and of high_res_feats_1 is 2;
    masks 0 and 2 are -10 everywhere."""
    big = 1.0e6
    g = Graph("sam2_decoder")
    embed = g.input("image_embed", [1, 256, 64, 64], FLOAT)
    feats0 = g.input("high_res_feats_0", [1, 32, 256, 256], FLOAT)
    feats1 = g.input("high_res_feats_1", [1, 64, 128, 128], FLOAT)
    coords = g.input("point_coords", [1, "num_points", 2], FLOAT)
    labels = g.input("point_labels", [1, "num_points"], FLOAT)
    mask_in = g.input("mask_input", [1, 1, 256, 256], FLOAT)
    has_mask = g.input("has_mask_input", [1], FLOAT)
    zero = g.op("Add", zero_of(g, embed), zero_of(g, mask_in))
    zero = g.op("Add", zero, zero_of(g, has_mask))

    def first(value):
        cut = g.op("Slice", g.op("Reshape", value, g.const(np.array([-1], np.int64))),
                   g.const(np.array([0], np.int64)), g.const(np.array([1], np.int64)))
        return g.op("ReduceSum", cut, keepdims=0)

    check = g.op("Add", g.op("Abs", g.op("Sub", first(feats0), g.const(np.float32(1)))),
                 g.op("Abs", g.op("Sub", first(feats1), g.const(np.float32(2)))))
    check = g.op("Mul", check, g.const(np.float32(-1000)))
    quarter = g.op("Mul", coords, g.const(np.float32(0.25)))
    size = g.const(np.array([256, 256], np.float32))
    objects, box, background = prompt_fields(g, quarter, labels, size, radius, big)
    logits = g.op("Max", objects, box)
    logits = g.op("Min", logits, g.op("Neg", background))
    logits = g.op("Add", g.op("Add", logits, zero), check)
    best = g.op("Unsqueeze", logits, g.const(np.array([0, 1], np.int64)))  # [1, 1, 256, 256]
    other = g.op("Add", g.op("Expand", g.const(np.float32(-10)), g.const(np.array([1, 1, 256, 256], np.int64))), zero)
    masks = g.op("Concat", other, best, other, axis=1)
    g.output(masks, "masks", [1, 3, 256, 256], FLOAT)
    iou = g.op("Add", g.const(np.array([[0.2, 0.9, 0.5]], np.float32)), zero)
    g.output(iou, "iou_predictions", [1, 3], FLOAT)
    g.save(path)


def bench_standard(path):
    """640 x 640 input, 25,200 rows of 85 (80 classes): one row in 200 passes
    a threshold of 0.5."""
    rng = np.random.default_rng(7)
    block = np.zeros((1, 200, 85), dtype=np.float32)
    block[0, :, 0:4] = rng.uniform(20, 600, size=(200, 4))
    block[0, :, 4] = rng.uniform(0.0, 0.3, size=200)
    block[0, :, 5:] = rng.uniform(0.0, 0.2, size=(200, 80))
    block[0, 0, 4] = 0.95
    block[0, 0, 5 + 17] = 0.9
    constant_detector(path, [("output0", block, None, [1, 126, 1])], input_shape=(1, 3, 640, 640))


def bench_masks(path):
    """640 x 640 input, 25,200 rows of 5 + 1 + 32 and 32 prototypes of
    160 x 160 in half precision; 20 separate objects pass, each twenty times."""
    rng = np.random.default_rng(11)
    block = np.zeros((1, 1260, 38), dtype=np.float32)
    block[0, :, 0:4] = [320, 320, 40, 40]
    block[0, :, 4] = 0.1
    block[0, :, 5] = 1.0
    block[0, :, 6:] = rng.normal(0, 1, size=(1260, 32))
    for k in range(20):
        row = k * 63
        block[0, row, 0:4] = [40 + (k % 5) * 130, 40 + (k // 5) * 150, 80, 90]
        block[0, row, 4] = 0.9 - 0.01 * k
    protos = rng.normal(0, 1, size=(1, 32, 16, 16)).astype(np.float16)
    constant_detector(path, [
        ("output0", block, None, [1, 20, 1]),
        ("o1", dummy(), None, None), ("o2", dummy(), None, None), ("o3", dummy(), None, None),
        ("proto_masks", protos, None, [1, 1, 10, 10]),
    ], input_shape=(1, 3, 640, 640))


# The exporters' layouts, with the names, shapes, element types and metadata
# of real exports: input "images" 1 x 3 x 640 x 640, 8400 candidates or 300
# final rows. Only the first few candidates or rows hold anything; the rest
# are zeros, written as padding so that the files stay small.

# 80 class names; some need the quoting rules of the metadata's dict literal.
EXPORT_NAMES = ["person", "bicycle", "it's", 'say "hi"', "a, b: c", "caf\u00e9", "\u4eba", "back\\slash"] + [
    "class%d" % k for k in range(8, 80)]


def python_names(names):
    """The names as a Python dict literal, as the exporters write them (repr of a dict)."""
    return repr({k: name for k, name in enumerate(names)})


def export_metadata(task, names, kpt_shape=None):
    metadata = {"description": "Lumitag test model", "author": "Lumitag", "date": "2026-12-13", "version": "8.3.0",
                "license": "AGPL-3.0", "stride": "32", "task": task, "batch": "1", "imgsz": "[640, 640]",
                "names": python_names(names)}
    if kpt_shape:
        metadata["kpt_shape"] = str(list(kpt_shape))
    return metadata


def transposed_detector(path, columns, values, metadata, extra_outputs=(), count=8400, half=False):
    """output0 1 x values x count (candidates along the last axis), the given
    candidates first, zeros after; extra_outputs: (name, element type) of
    the segmentation prototypes. With half, the input and output0 are half
    precision, as the exporter's half option writes them."""
    block = np.zeros((1, values, len(columns)), dtype=np.float32)
    for i, column in enumerate(columns):
        block[0, :, i] = column
    g = Graph(os.path.splitext(os.path.basename(path))[0])
    image = g.input("images", [1, 3, 640, 640], FLOAT16 if half else FLOAT)
    zero = zero_of(g, g.op("Cast", image, to=FLOAT) if half else image)
    value = g.op("Pad", g.const(block), g.const(np.array([0, 0, 0, 0, 0, count - len(columns)], np.int64)))
    value = g.op("Add", value, zero)
    if half:
        value = g.op("Cast", value, to=FLOAT16)
    g.output(value, "output0", [1, values, count], FLOAT16 if half else FLOAT)
    for name, dtype in extra_outputs:
        g.output(segment_prototypes(g, zero, dtype), name, [1, 32, 160, 160], FLOAT16 if dtype == np.float16 else FLOAT)
    g.save(path, metadata)


def final_rows_detector(path, rows, values, metadata, extra_outputs=(), count=300):
    """output0 1 x count x values (final detections), the given rows first, zeros after."""
    block = np.zeros((1, len(rows), values), dtype=np.float32)
    for i, row in enumerate(rows):
        block[0, i, :len(row)] = row
    g = Graph(os.path.splitext(os.path.basename(path))[0])
    image = g.input("images", [1, 3, 640, 640], FLOAT)
    zero = zero_of(g, image)
    value = g.op("Pad", g.const(block), g.const(np.array([0, 0, 0, 0, count - len(rows), 0], np.int64)))
    g.output(g.op("Add", value, zero), "output0", [1, count, values], FLOAT)
    for name, dtype in extra_outputs:
        g.output(segment_prototypes(g, zero, dtype), name, [1, 32, 160, 160], FLOAT16 if dtype == np.float16 else FLOAT)
    g.save(path, metadata)


def scores(count, **by_class):
    column = [0.0] * count
    for k, v in by_class.items():
        column[int(k[1:])] = v
    return column


NAN = float("nan")
INF = float("inf")

# Candidates of the 80-class detection export (cx, cy, w, h in input pixels, 80 scores).
DETECT_COLUMNS = [
    # person 0.9 (bicycle 0.3 is not the best)
    [320, 320, 160, 320] + scores(80, c0=0.9, c1=0.3),
    # "it's" 0.6
    [100, 200, 40, 40] + scores(80, c2=0.6),
    # below a threshold of 0.5
    [500, 300, 50, 50] + scores(80, c3=0.4),
    # a box that is not a number, an infinite score: dropped
    [NAN, 300, 50, 50] + scores(80, c0=0.95),
    [400, 300, 50, 50] + scores(80, c0=INF),
    # the last class
    [600, 400, 20, 20] + scores(80, c79=0.55),
]

# One person with 17 keypoint triples: nose sure, left eye below a keypoint threshold of 0.25.
POSE_KEYPOINTS = [[300, 200, 0.9], [310, 190, 0.2]] + [[0, 0, 0]] * 15
POSE_COLUMNS = [
    [320, 320, 200, 400, 0.8] + [v for kp in POSE_KEYPOINTS for v in kp],
    [100, 300, 50, 100, 0.3] + [0] * 51,
]


def segment_prototypes(g, zero, dtype):
    """32 prototypes of 160 x 160 (a cell is 4 input pixels): prototype 0 is
    +1 in cells x 60..99, y 70..89 and -1 elsewhere; the rest are -1. Built
    by padding, so that the file stays small."""
    block = g.const(np.full((1, 1, 20, 40), 2.0, np.float32))
    pads = g.const(np.array([0, 0, 70, 60, 0, 31, 70, 60], np.int64))
    protos = g.op("Sub", g.op("Pad", block, pads), g.const(np.float32(1)))
    protos = g.op("Add", protos, zero)
    if dtype == np.float16:
        protos = g.op("Cast", protos, to=FLOAT16)
    return protos


# One blob whose box reaches beyond the prototype's region (so the outline is
# the region's), coefficient 8 on prototype 0.
SEGMENT_COLUMNS = [
    [320, 320, 320, 160] + scores(80, c0=0.9) + [8] + [0] * 31,
    # nearly the same box, less sure: suppressed before masks are made
    [322, 320, 320, 160] + scores(80, c0=0.8) + [8] + [0] * 31,
]

# Final rows x1 y1 x2 y2 score class.
FINAL_ROWS = [
    [240, 160, 400, 480, 0.9, 0],
    [100, 200, 140, 240, 0.7, 79],
    # a class number beyond the classes, or not whole: dropped
    [10, 10, 20, 20, 0.9, 80],
    [10, 10, 20, 20, 0.9, 1.5],
    [10, 10, NAN, 20, 0.9, 0],
    [300, 300, 310, 310, 0.2, 1],
]

# Final rows of one class at an overlap of 0.74, which the model kept both of,
# and rows without an area in the image: dropped before anything is written.
FINAL_OVERLAP_ROWS = [
    [100, 200, 300, 400, 0.9, 0],
    [130, 200, 330, 400, 0.8, 0],
    # zero width, negative height
    [400, 300, 400, 350, 0.9, 0],
    [400, 300, 450, 250, 0.9, 0],
    # wholly in the letterbox's padding above a wide image
    [400, 10, 450, 100, 0.9, 0],
]

# RT-DETR rows: cx, cy, w, h as fractions of the (stretched) input, 80 class
# scores.
RTDETR_ROWS = [
    [0.5, 0.5, 0.25, 0.5] + scores(80, c0=0.9, c1=0.3),
    # nearly the same box, less sure: the model's own answer, kept
    [0.5, 0.5, 0.25, 0.46875] + scores(80, c0=0.8),
    [0.25, 0.125, 0.0625, 0.125] + scores(80, c79=0.7),
    # below a threshold of 0.5
    [0.75, 0.75, 0.125, 0.125] + scores(80, c3=0.4),
    # no width; wholly right of the image
    [0.5, 0.5, 0.0, 0.25] + scores(80, c1=0.95),
    [1.5, 0.5, 0.25, 0.25] + scores(80, c1=0.95),
]

# Two classes: RT-DETR rows and final rows have the same shape, 1 x 300 x 6.
RTDETR_TWO_ROWS = [
    [0.5, 0.5, 0.25, 0.5, 0.9, 0.1],
    [0.25, 0.25, 0.125, 0.125, 0.05, 0.8],
    [0.75, 0.75, 0.125, 0.125, 0.2, 0.3],
]
FINAL_TWO_ROWS = [
    [240, 160, 400, 480, 0.9, 0],
    [100, 200, 140, 240, 0.7, 1],
]
# Rows that are neither: a class number that is no class, a score above 1.
NEITHER_TWO_ROWS = [
    [240, 160, 400, 480, 0.9, 7],
]

# Candidates of the half-precision export: values that half precision holds exactly.
DETECT_HALF_COLUMNS = [
    [320, 320, 160, 320] + scores(80, c0=0.875),
    [100, 200, 40, 40] + scores(80, c2=0.625),
    # no height: dropped
    [500, 300, 50, 0] + scores(80, c1=0.875),
]

# YOLOv5 segmentation rows: cx, cy, w, h in input pixels, objectness, 80
# class scores, 32 mask coefficients (coefficient 8 on prototype 0).
V5_SEGMENT_ROWS = [
    [320, 320, 320, 160, 0.9] + scores(80, c0=1.0) + [8] + [0] * 31,
    # no width: dropped
    [100, 100, 0, 50, 0.9] + scores(80, c0=1.0) + [8] + [0] * 31,
]

# Oriented boxes: 15 classes (as the common aerial data set), the angle last.
OBB_NAMES = ["plane", "ship", "storage tank", "baseball diamond", "tennis court", "basketball court",
             "ground track field", "harbor", "bridge", "large vehicle", "small vehicle", "helicopter", "roundabout",
             "soccer ball field", "swimming pool"]
OBB_COLUMNS = [[320, 320, 100, 50] + scores(15, c1=0.9) + [0.5]]
FINAL_OBB_ROWS = [[320, 320, 100, 50, 0.9, 1, 0.5]]


def rtdetr_metadata(names):
    """The metadata of an RT-DETR export: task detect, a description that
    names the model, names as a list literal when given a list."""
    metadata = export_metadata("detect", names)
    metadata["description"] = "Lumitag test rtdetr-l model trained on coco.yaml"
    return metadata


def v5_metadata(names):
    """The two keys the YOLOv5 (v7.0) export writes: stride and names (str of a dict)."""
    return {"stride": "32", "names": python_names(names)}


# One blob over the prototype's region, coefficient 8 on prototype 0.
FINAL_SEGMENT_ROWS = [
    [160, 240, 480, 400, 0.9, 0, 8] + [0] * 31,
]

FINAL_POSE_ROWS = [
    [220, 120, 420, 520, 0.8, 0] + [v for kp in POSE_KEYPOINTS for v in kp],
]


def demo_pose_as_export(path):
    """The demo person detector rewritten into the pose export's layout:
    1 x 56 x 6400, no objectness (the person score is objectness times class
    score), candidates along the last axis, with the exporter's metadata."""
    from demodata import detector as demo_detector
    model = demo_detector.build()
    graph = model.graph
    for node in graph.node:
        if list(node.output) == ["output0"]:
            node.output[0] = "standard_rows"
    del graph.output[:]

    def const(name, array):
        graph.initializer.append(onnx.numpy_helper.from_array(np.asarray(array), name))
        return name

    nodes = [
        onnx.helper.make_node("Transpose", ["standard_rows"], ["planes"], perm=[0, 2, 1]),
        onnx.helper.make_node("Slice", ["planes", const("box_from", np.array([0], np.int64)),
                                        const("box_to", np.array([4], np.int64)),
                                        const("axis1", np.array([1], np.int64))], ["box"]),
        onnx.helper.make_node("Slice", ["planes", const("obj_from", np.array([4], np.int64)),
                                        const("obj_to", np.array([5], np.int64)), "axis1"], ["objectness"]),
        onnx.helper.make_node("Slice", ["planes", const("cls_from", np.array([5], np.int64)),
                                        const("cls_to", np.array([6], np.int64)), "axis1"], ["class_score"]),
        onnx.helper.make_node("Slice", ["planes", const("kp_from", np.array([6], np.int64)),
                                        const("kp_to", np.array([57], np.int64)), "axis1"], ["keypoints"]),
        onnx.helper.make_node("Mul", ["objectness", "class_score"], ["person"]),
        onnx.helper.make_node("Concat", ["box", "person", "keypoints"], ["output0"], axis=1),
    ]
    graph.node.extend(nodes)
    graph.output.append(onnx.helper.make_tensor_value_info("output0", FLOAT, [1, 56, 6400]))
    onnx.checker.check_model(model, full_check=True)
    onnx.helper.set_model_props(model, export_metadata("pose", ["person"], (17, 3)))
    onnx.save(model, path)


def slowed(model, size, steps):
    """Makes a model deliberately slow without changing what it computes: a
    chain of steps size x size matrix products, each followed by a tanh, is
    computed from the mean of the first input, and zero times its mean is
    added to that input before the model reads it. The chain depends on the
    input, so the runtime cannot fold it away when it loads the model."""
    graph = model.graph
    source = graph.input[0].name
    fed = source + "_slowed"
    for node in graph.node:
        for i, name in enumerate(node.input):
            if name == source:
                node.input[i] = fed

    def const(name, array):
        graph.initializer.append(onnx.numpy_helper.from_array(np.asarray(array), name))
        return name

    nodes = [
        onnx.helper.make_node("ReduceMean", [source], ["slow_mean"], keepdims=0),
        onnx.helper.make_node("Expand", ["slow_mean", const("slow_shape", np.array([size, size], np.int64))],
                              ["slow_0"]),
        onnx.helper.make_node("ConstantOfShape", ["slow_shape"], ["slow_weights"],
                              value=onnx.helper.make_tensor("w", FLOAT, [1], [1.0 / size])),
    ]
    for step in range(steps):
        nodes.append(onnx.helper.make_node("MatMul", ["slow_%d" % step, "slow_weights"], ["slow_p%d" % step]))
        nodes.append(onnx.helper.make_node("Tanh", ["slow_p%d" % step], ["slow_%d" % (step + 1)]))
    nodes += [
        onnx.helper.make_node("ReduceMean", ["slow_%d" % steps], ["slow_sum"], keepdims=0),
        onnx.helper.make_node("Mul", ["slow_sum", const("slow_zero", np.float32(0))], ["slow_nothing"]),
        onnx.helper.make_node("Add", [source, "slow_nothing"], [fed]),
    ]
    nodes += list(graph.node)
    del graph.node[:]
    graph.node.extend(nodes)
    onnx.checker.check_model(model, full_check=True)
    return model


def slow_demo_detector(path, size=1024, steps=72):
    """The demo person detector, taking about two seconds per run on a
    two-core machine (see slowed); its results are the demo detector's."""
    from demodata import detector as demo_detector
    onnx.save(slowed(demo_detector.build(), size, steps), path)


def slow_sam_encoder(path, size=1024, steps=72):
    """The test segment-anything encoder, slowed like slow_demo_detector."""
    sam_encoder(path)
    onnx.save(slowed(onnx.load(path), size, steps), path)


def million_candidates(path):
    """Classes "cat" and "dog", input 64 x 64: a million rows over the
    threshold, 1,000 small boxes on a grid (confidences 0.6 to 0.9) repeated
    1,000 times, as a broken or hostile model might put out."""
    block = np.zeros((1, 1000, 7), dtype=np.float32)
    for i in range(1000):
        block[0, i, 0:4] = [1 + (i % 40) * 1.6, 1 + (i // 40) * 2.5, 1.2, 1.2]
        block[0, i, 4] = 0.6 + 0.3 * i / 1000
        block[0, i, 5] = 1.0
    constant_detector(path, [("output0", block, None, [1, 1000, 1])])


def sam_decoder_checkerboard(path):
    """The segment-anything decoder interface, but the mask is a checkerboard
    of single pixels at the size given in orig_im_size, whatever the prompt:
    the outline with the most points a mask can have."""
    g = Graph("sam_decoder_checkerboard")
    emb = g.input("image_embeddings", [1, 256, 64, 64], FLOAT)
    coords = g.input("point_coords", [1, "num_points", 2], FLOAT)
    labels = g.input("point_labels", [1, "num_points"], FLOAT)
    mask_in = g.input("mask_input", [1, 1, 256, 256], FLOAT)
    has_mask = g.input("has_mask_input", [1], FLOAT)
    size = g.input("orig_im_size", [2], FLOAT)
    zero = g.op("Add", zero_of(g, emb), zero_of(g, mask_in))
    zero = g.op("Add", zero, zero_of(g, has_mask))
    zero = g.op("Add", zero, zero_of(g, coords))
    zero = g.op("Add", zero, zero_of(g, labels))
    size_i = g.op("Cast", size, to=TensorProto.INT64)
    h = g.op("Gather", size_i, g.const(np.int64(0)), axis=0)
    w = g.op("Gather", size_i, g.const(np.int64(1)), axis=0)
    ys = g.op("Range", g.const(np.int64(0)), h, g.const(np.int64(1)))
    xs = g.op("Range", g.const(np.int64(0)), w, g.const(np.int64(1)))
    axes = g.const(np.array([1], np.int64))
    total = g.op("Add", g.op("Unsqueeze", ys, axes), xs)  # [H, W]
    parity = g.op("Cast", g.op("Mod", total, g.const(np.int64(2))), to=FLOAT)
    logits = g.op("Sub", g.op("Mul", parity, g.const(np.float32(20))), g.const(np.float32(10)))
    logits = g.op("Add", logits, zero)
    masks = g.op("Unsqueeze", logits, g.const(np.array([0, 1], np.int64)))
    g.output(masks, "masks", [1, 1, "height", "width"], FLOAT)
    iou = g.op("Add", g.const(np.full((1, 1), 0.9, np.float32)), zero)
    g.output(iou, "iou_predictions", [1, 1], FLOAT)
    low = g.op("Expand", zero, g.const(np.array([1, 1, 256, 256], np.int64)))
    g.output(low, "low_res_masks", [1, 1, 256, 256], FLOAT)
    g.save(path)


def bench_transposed(path, masks):
    """The 80-class export's layout, 8400 candidates of 84 values (116 with
    32 mask coefficients and prototypes 1 x 32 x 160 x 160): 200 candidates
    tiled 42 times; 1 in 40 of them passes a threshold of 0.5."""
    rng = np.random.default_rng(13)
    values = 84 + (32 if masks else 0)
    block = np.zeros((1, values, 200), dtype=np.float32)
    block[0, 0:2, :] = rng.uniform(40, 600, size=(2, 200))
    block[0, 2:4, :] = rng.uniform(20, 120, size=(2, 200))
    block[0, 4:84, :] = rng.uniform(0.0, 0.2, size=(80, 200))
    for k in range(5):
        block[0, 4 + 3 * k, 40 * k] = 0.9 - 0.05 * k
    if masks:
        block[0, 84:, :] = rng.normal(0, 1, size=(32, 200))
    g = Graph(os.path.splitext(os.path.basename(path))[0])
    image = g.input("images", [1, 3, 640, 640], FLOAT)
    zero = zero_of(g, image)
    value = g.op("Tile", g.const(block), g.const(np.array([1, 1, 42], np.int64)))
    g.output(g.op("Add", value, zero), "output0", [1, values, 8400], FLOAT)
    task = "detect"
    if masks:
        protos = rng.normal(0, 1, size=(1, 32, 16, 16)).astype(np.float32)
        tiled = g.op("Tile", g.const(protos), g.const(np.array([1, 1, 10, 10], np.int64)))
        g.output(g.op("Add", tiled, zero), "output1", [1, 32, 160, 160], FLOAT)
        task = "segment"
    g.save(path, export_metadata(task, ["class%d" % k for k in range(80)]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "models")
    os.makedirs(out, exist_ok=True)

    def p(name):
        return os.path.join(out, name)

    two = TWO_CLASS_ROWS
    constant_detector(p("standard_pose.onnx"), [("output0", POSE_ROWS, None, None)])
    constant_detector(p("standard_pose_dynamic.onnx"), [("output0", POSE_ROWS, None, None)],
                      input_shape=(1, 3, "height", "width"))
    constant_detector(p("standard_two_classes.onnx"), [("output0", two, None, None)])
    constant_detector(p("standard_two_classes_keypoints.onnx"), [("output0", TWO_CLASS_KEYPOINT_ROWS, None, None)])
    constant_detector(p("standard_twins.onnx"), [("output0", TWIN_ROWS, None, None)])
    constant_detector(p("standard_two_classes_detections.onnx"), [("detections", two, None, None)])
    constant_detector(p("outputs_2.onnx"), [("output0", two, None, None), ("o1", dummy(), None, None)])
    constant_detector(p("outputs_3.onnx"), [("output0", two, None, None), ("o1", dummy(), None, None),
                                            ("o2", dummy(), None, None)])
    constant_detector(p("outputs_4.onnx"), [("output0", two, None, None), ("o1", dummy(), None, None),
                                            ("o2", dummy(), None, None), ("o3", dummy(), None, None)])
    constant_detector(p("outputs_5_wrong_fifth.onnx"), [
        ("output0", two, None, None), ("o1", dummy(), None, None), ("o2", dummy(), None, None),
        ("o3", dummy(), None, None), ("prototypes", dummy(), None, None)])

    rest = [("o1", dummy(), None, None), ("o2", dummy(), None, None), ("o3", dummy(), None, None)]
    constant_detector(p("standard_masks.onnx"), [("output0", MASK_ROWS, None, None)] + rest +
                      [("proto_masks", proto_planes().astype(np.float16), None, None)])
    constant_detector(p("standard_masks_float_protos.onnx"), [("output0", MASK_ROWS, None, None)] + rest +
                      [("proto_masks", proto_planes(), None, None)])

    constant_detector(p("end_to_end.onnx"), [("detections", END_TO_END_ROWS, ["num_detections", 12], None)],
                      dynamic_rows=True)
    constant_detector(p("end_to_end_dynamic.onnx"), [("detections", END_TO_END_ROWS, ["num_detections", 12], None)],
                      input_shape=(1, 3, "height", "width"), dynamic_rows=True)
    constant_detector(p("end_to_end_with_strides.onnx"),
                      [("detections", END_TO_END_ROWS, ["num_detections", 12], None),
                       ("anchors=[4,6,8,12]", dummy(), None, None)],
                      input_name="strides=[8]", dynamic_rows=True)

    constant_detector(p("anchor_grid_f32.onnx"), anchor_grid_outputs(np.float32),
                      input_name="strides=[8, 16]", input_shape=(1, 3, 32, 32))
    constant_detector(p("anchor_grid_f16.onnx"), anchor_grid_outputs(np.float16),
                      input_name="strides=[8, 16]", input_shape=(1, 3, 32, 32))
    constant_detector(p("anchor_grid_one_stride.onnx"), anchor_grid_outputs(np.float32),
                      input_name="strides=[8]", input_shape=(1, 3, 32, 32))
    constant_detector(p("input_3d.onnx"), [("output0", POSE_ROWS, None, None)], input_shape=(3, 64, 64))

    sam_encoder(p("sam_encoder.onnx"))
    sam_encoder(p("sam_encoder_nchw.onnx"), nchw=True)
    sam_decoder(p("sam_decoder.onnx"))
    sam_encoder_normalised(p("sam_encoder_normalised.onnx"))
    sam2_encoder(p("sam2_encoder.onnx"))
    sam2_decoder(p("sam2_decoder.onnx"))

    detect_meta = export_metadata("detect", EXPORT_NAMES)
    transposed_detector(p("export_detect.onnx"), DETECT_COLUMNS, 84, detect_meta)
    transposed_detector(p("export_detect_no_metadata.onnx"), DETECT_COLUMNS, 84, None)
    broken = dict(detect_meta, names="{0: 'person', 1: 'bicycle'", kpt_shape="[17]")
    transposed_detector(p("export_detect_broken_metadata.onnx"), DETECT_COLUMNS, 84, broken)
    transposed_detector(p("export_pose.onnx"), POSE_COLUMNS, 56, export_metadata("pose", ["person"], (17, 3)))
    for suffix, dtype in (("", np.float32), ("_f16", np.float16)):
        transposed_detector(p("export_segment%s.onnx" % suffix), SEGMENT_COLUMNS, 116,
                            export_metadata("segment", EXPORT_NAMES),
                            extra_outputs=[("output1", dtype)])
    final_rows_detector(p("export_final_detect.onnx"), FINAL_ROWS, 6, export_metadata("detect", EXPORT_NAMES))
    final_rows_detector(p("export_final_pose.onnx"), FINAL_POSE_ROWS, 57,
                        export_metadata("pose", ["person"], (17, 3)))
    final_rows_detector(p("export_final_segment.onnx"), FINAL_SEGMENT_ROWS, 38,
                        export_metadata("segment", EXPORT_NAMES), extra_outputs=[("output1", np.float32)])
    # Rows with objectness holding values that are not numbers: only the last row is whole.
    constant_detector(p("standard_not_numbers.onnx"), [("output0", f32([[
        [16, 16, 8, 8, 0.9, float("nan"), 1.0],
        [16, float("inf"), 8, 8, 0.9, 1.0, 0.0],
        [float("nan"), 16, 8, 8, 0.9, 1.0, 0.0],
        [48, 48, 16, 16, 0.8, 1.0, 0.0],
    ]]), None, None)])
    demo_pose_as_export(p("export_pose_demo.onnx"))

    final_rows_detector(p("export_final_overlap.onnx"), FINAL_OVERLAP_ROWS, 6, export_metadata("detect", EXPORT_NAMES))
    final_rows_detector(p("export_rtdetr.onnx"), RTDETR_ROWS, 84, rtdetr_metadata(EXPORT_NAMES))
    # Two classes, named by a list literal.
    two_names = dict(export_metadata("detect", ["cat", "dog"]), names=repr(["cat", "dog"]))
    final_rows_detector(p("export_rtdetr_two.onnx"), RTDETR_TWO_ROWS, 6, dict(two_names, **{
        "description": "Lumitag test rtdetr-l model trained on pets.yaml"}))
    # Two classes, nothing in the metadata that tells: the values do.
    final_rows_detector(p("export_two_rows_rtdetr.onnx"), RTDETR_TWO_ROWS, 6, two_names)
    final_rows_detector(p("export_two_rows_final.onnx"), FINAL_TWO_ROWS, 6, two_names)
    final_rows_detector(p("export_two_rows_neither.onnx"), NEITHER_TWO_ROWS, 6, two_names)
    transposed_detector(p("export_detect_half.onnx"), DETECT_HALF_COLUMNS, 84, detect_meta, half=True)
    final_rows_detector(p("yolov5_segment.onnx"), V5_SEGMENT_ROWS, 117, v5_metadata(EXPORT_NAMES),
                        extra_outputs=[("output1", np.float32)], count=25200)
    transposed_detector(p("export_obb.onnx"), OBB_COLUMNS, 20, export_metadata("obb", OBB_NAMES))
    final_rows_detector(p("export_final_obb.onnx"), FINAL_OBB_ROWS, 7, export_metadata("obb", OBB_NAMES))

    # Hostile models: outputs and declared sizes that must not cost without bound.
    million_candidates(p("million_candidates.onnx"))
    constant_detector(p("huge_input.onnx"), [("output0", TWO_CLASS_ROWS, None, None)],
                      input_shape=(1, 3, 20000, 20000))
    sam_decoder_checkerboard(p("sam_decoder_checkerboard.onnx"))

    # Deliberately slow models for the tests of work off the window's thread.
    slow_demo_detector(p("slow_demo_detector.onnx"))
    slow_sam_encoder(p("slow_sam_encoder.onnx"))

    bench_standard(p("bench_standard_640.onnx"))
    bench_masks(p("bench_masks_640.onnx"))
    bench_transposed(p("bench_transposed_640.onnx"), False)
    bench_transposed(p("bench_transposed_masks_640.onnx"), True)


if __name__ == "__main__":
    main()

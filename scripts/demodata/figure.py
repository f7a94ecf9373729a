"""The standing figure drawn into the demo images.

A figure is built from simple shapes (a disc for the head, a quadrilateral for the
torso, rounded bars for neck, arms and legs) around the 17 COCO body keypoints. All
of it is given in a unit frame: x to the right with 0 on the body axis, y downwards
with 0 at the top of the head. The figure faces the viewer, so the person's left side
is on the right of the image.

The detector of the demo data places keypoints with the same template, so the figure
geometry lives here once, for both.
"""

import numpy as np

KEYPOINT_NAMES = [
    "nose", "left_eye", "right_eye", "left_ear", "right_ear",
    "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
    "left_wrist", "right_wrist", "left_hip", "right_hip",
    "left_knee", "right_knee", "left_ankle", "right_ankle",
]

# The COCO person skeleton, as pairs of keypoint names.
SKELETON = [
    ("left_ankle", "left_knee"), ("left_knee", "left_hip"),
    ("right_ankle", "right_knee"), ("right_knee", "right_hip"),
    ("left_hip", "right_hip"), ("left_shoulder", "left_hip"),
    ("right_shoulder", "right_hip"), ("left_shoulder", "right_shoulder"),
    ("left_shoulder", "left_elbow"), ("right_shoulder", "right_elbow"),
    ("left_elbow", "left_wrist"), ("right_elbow", "right_wrist"),
    ("left_eye", "right_eye"), ("nose", "left_eye"), ("nose", "right_eye"),
    ("left_eye", "left_ear"), ("right_eye", "right_ear"),
    ("left_ear", "left_shoulder"), ("right_ear", "right_shoulder"),
]

HEAD_CENTRE = (0.0, 0.075)
HEAD_RADIUS = 0.075
ARM_RADIUS = 0.03
LEG_RADIUS = 0.036
NECK_RADIUS = 0.035


def _mirrored(x, y):
    """Left point (image right) and right point (image left) of a symmetric pair."""
    return (x, y), (-x, y)


def keypoints_unit():
    """The 17 keypoints in the unit frame, in the order of KEYPOINT_NAMES."""
    eye_l, eye_r = _mirrored(0.026, 0.066)
    ear_l, ear_r = _mirrored(0.066, 0.078)
    sho_l, sho_r = _mirrored(0.115, 0.215)
    elb_l, elb_r = _mirrored(0.19, 0.36)
    wri_l, wri_r = _mirrored(0.235, 0.5)
    hip_l, hip_r = _mirrored(0.072, 0.52)
    kne_l, kne_r = _mirrored(0.09, 0.735)
    ank_l, ank_r = _mirrored(0.105, 0.955)
    points = [(0.0, 0.088), eye_l, eye_r, ear_l, ear_r, sho_l, sho_r, elb_l, elb_r,
              wri_l, wri_r, hip_l, hip_r, kne_l, kne_r, ank_l, ank_r]
    return np.array(points, dtype=np.float64)


def _segments():
    """Rounded bars of the figure: (start, end, radius) in the unit frame."""
    k = dict(zip(KEYPOINT_NAMES, keypoints_unit()))
    bars = [((0.0, 0.12), (0.0, 0.22), NECK_RADIUS)]
    for side in ("left", "right"):
        bars.append((k[side + "_shoulder"], k[side + "_elbow"], ARM_RADIUS))
        bars.append((k[side + "_elbow"], k[side + "_wrist"], ARM_RADIUS))
        bars.append((k[side + "_hip"], k[side + "_knee"], LEG_RADIUS))
        bars.append((k[side + "_knee"], k[side + "_ankle"], LEG_RADIUS))
    return bars


def _torso():
    """Torso quadrilateral, clockwise in image coordinates (y down)."""
    k = dict(zip(KEYPOINT_NAMES, keypoints_unit()))
    sl, sr = k["left_shoulder"], k["right_shoulder"]
    hl, hr = k["left_hip"], k["right_hip"]
    pad = 0.02
    return np.array([(sr[0] - pad, sr[1] - pad), (sl[0] + pad, sl[1] - pad),
                     (hl[0] + pad, hl[1] + pad), (hr[0] - pad, hr[1] + pad)])


def unit_box():
    """Extent of the figure in the unit frame: x0, y0, x1, y1."""
    xs, ys = [], []
    cx, cy = HEAD_CENTRE
    xs += [cx - HEAD_RADIUS, cx + HEAD_RADIUS]
    ys += [cy - HEAD_RADIUS, cy + HEAD_RADIUS]
    for a, b, r in _segments():
        xs += [a[0] - r, a[0] + r, b[0] - r, b[0] + r]
        ys += [a[1] - r, a[1] + r, b[1] - r, b[1] + r]
    torso = _torso()
    xs += list(torso[:, 0])
    ys += list(torso[:, 1])
    return min(xs), min(ys), max(xs), max(ys)


def keypoint_template():
    """Keypoints relative to the figure's box (0 to 1 across, 0 to 1 down)."""
    x0, y0, x1, y1 = unit_box()
    k = keypoints_unit()
    return np.stack([(k[:, 0] - x0) / (x1 - x0), (k[:, 1] - y0) / (y1 - y0)], axis=1)


def _segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = np.clip(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - (ax + t * dx), py - (ay + t * dy))


def _convex_polygon_distance(px, py, poly):
    """Signed distance to a convex polygon given clockwise in image coordinates
    (exact inside, a close bound outside, which is all anti-aliasing needs)."""
    d = np.full(px.shape, -np.inf)
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        length = np.hypot(ex, ey)
        # Outward normal of a clockwise (y down) polygon edge.
        nx, ny = ey / length, -ex / length
        d = np.maximum(d, (px - ax) * nx + (py - ay) * ny)
    return d


def signed_distance(px, py):
    """Signed distance (unit frame) from points to the figure's outline."""
    d = np.hypot(px - HEAD_CENTRE[0], py - HEAD_CENTRE[1]) - HEAD_RADIUS
    for a, b, r in _segments():
        d = np.minimum(d, _segment_distance(px, py, a, b) - r)
    return np.minimum(d, _convex_polygon_distance(px, py, _torso()))
